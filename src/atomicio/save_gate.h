// atomicio/save_gate.h: lets a program that has to end at once (a second interrupt) do so without
// leaving a temporary file behind. Every save holds a ticket for as long as its temporary file
// can exist; closing the gate waits for the saves under way and turns every later one away.
#pragma once

namespace vantorel::atomicio {

// Returns once no save holds a temporary file; from then on every save fails ("operation
// canceled") before it creates anything. There is no reopening: this is for a process that exits
// straight after. Waits at most as long as the slowest save under way takes to write and flush.
void close_saves();

namespace detail {

// Held by each save from before its first file-system change to its last. Taking one after the
// gate has closed yields a ticket that is not admitted.
class SaveTicket {
 public:
  SaveTicket();
  ~SaveTicket();
  SaveTicket(const SaveTicket&) = delete;
  SaveTicket& operator=(const SaveTicket&) = delete;
  explicit operator bool() const { return admitted_; }

 private:
  bool admitted_;
};

}  // namespace detail

}  // namespace vantorel::atomicio

// platform/process.h: what the program asks of the system besides files: random bytes, how its
// memory is taken, a thread with a stack of a given size, the processors it may use, and its
// standard streams.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <system_error>

namespace vantorel::platform {

// Fills `out` from the system's cryptographic random source; an interrupted wait is resumed.
[[nodiscard]] std::error_code fill_random(std::span<std::uint8_t> out);

// Asks the kernel to back the whole 2 MiB pages inside [data, data + size) with huge pages. Call
// it on fresh memory before anything is written there: pages already touched stay small. A large
// buffer written from end to end otherwise takes one page fault per 4 KiB, and on a virtual
// machine each fault costs microseconds: the 61 MB of a 20 MP RGB image took about 200 ms of CPU
// in faults, against 5 ms on huge pages. A huge page is resident as a whole once any byte of it is
// written, so a buffer that is only partly written may hold up to 2 MiB more than it uses. A
// buffer holding no whole huge page, and a kernel that says no, are left as they are; nothing
// else changes.
void prefer_huge_pages(void* data, std::size_t size);

// Buffers of a mebibyte or more (decoded images, files, encoder buffers) are mapped on their own
// and go back to the system the moment they are freed. By default the C library raises that bar
// after each large free, up to 32 MiB, and keeps smaller large buffers in per-thread heaps, each of
// which reserves 64 MiB of address space as it grows: after one large image, memory short enough
// to refuse that reservation would fail even a small file's read. Call once, before any thread.
void release_large_buffers_at_once();

enum class ThreadRun { Ran, NotCreated, NotJoined };

// Runs `body` on a new thread whose stack is `stack_bytes` large and waits for it to end.
[[nodiscard]] ThreadRun run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& body);

// The processors this process may run on (its affinity), at least 1.
[[nodiscard]] unsigned available_processors();

// Whether standard error is a terminal, and how many columns it is wide (none when that is not
// known).
[[nodiscard]] bool standard_error_is_terminal();
[[nodiscard]] std::optional<std::size_t> standard_error_width();

// Reads what standard input has, up to `buffer.size()` bytes, waiting for at least one; an
// interrupted wait is resumed. 0 at the end of the input or when it cannot be read.
[[nodiscard]] std::size_t read_standard_input(std::span<char> buffer);

// A reader of standard output that goes away makes writes fail instead of ending the process.
void ignore_closed_output();

}  // namespace vantorel::platform

// pipeline/detail/colour_table.h: the distinct colours of an image, up to 256, numbered in the
// order in which they first appear.
#pragma once
#include <array>
#include <cstdint>
#include <span>

namespace vantorel::pipeline::detail {

// Colours are 32-bit keys (packed RGB or RGBA; the table does not look inside them). An open-
// addressing hash of 1024 slots keeps the load at most 1/4, so a lookup is one or two probes.
class ColourTable {
 public:
  static constexpr int kMaxColours = 256;

  ColourTable() { slots_.fill(-1); }

  // The colour's number, adding it when it is new; -1 when it would be the 257th colour.
  int find_or_add(std::uint32_t colour) {
    std::uint32_t slot = (colour * 2654435761u) >> 22;
    while (true) {
      const int index = slots_[slot];
      if (index < 0) break;
      if (colours_[static_cast<std::size_t>(index)] == colour) return index;
      slot = (slot + 1) & (kSlots - 1);
    }
    if (count_ == kMaxColours) return -1;
    colours_[static_cast<std::size_t>(count_)] = colour;
    slots_[slot] = static_cast<std::int16_t>(count_);
    return count_++;
  }

  std::span<const std::uint32_t> colours() const {
    return {colours_.data(), static_cast<std::size_t>(count_)};
  }

 private:
  static constexpr std::uint32_t kSlots = 1024;
  std::array<std::int16_t, kSlots> slots_;
  std::array<std::uint32_t, kMaxColours> colours_{};
  int count_ = 0;
};

}  // namespace vantorel::pipeline::detail

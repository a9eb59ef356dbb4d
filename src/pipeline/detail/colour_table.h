// pipeline/detail/colour_table.h: the distinct colours of an image, up to 256, numbered in the
// order in which they first appear.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vantorel::pipeline::detail {

// Colours are 32-bit keys (packed RGB or RGBA; the table does not look inside them). An open-
// addressing hash of 1024 slots keeps the load at most 1/4, so a lookup is one or two probes;
// each slot holds its colour too, so a probe reads no second array.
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
      if (keys_[slot] == colour) return index;
      slot = (slot + 1) & (kSlots - 1);
    }
    if (count_ == kMaxColours) return -1;
    colours_[static_cast<std::size_t>(count_)] = colour;
    keys_[slot] = colour;
    slots_[slot] = static_cast<std::int16_t>(count_);
    return count_++;
  }

  std::span<const std::uint32_t> colours() const { return {colours_.data(), static_cast<std::size_t>(count_)}; }

 private:
  static constexpr std::uint32_t kSlots = 1024;
  std::array<std::int16_t, kSlots> slots_;
  std::array<std::uint32_t, kSlots> keys_{};
  std::array<std::uint32_t, kMaxColours> colours_{};
  int count_ = 0;
};

// Numbers the colours of `count` pixels, `colour_at(i)` giving pixel i's key, writing one index
// per pixel to `indices`. Neighbouring pixels mostly share a colour, so the last one is
// remembered and skips the table. False once a 257th colour appears; the scan stops there.
template <class ColourAt>
bool number_colours(ColourTable& table, std::size_t count, ColourAt colour_at, std::uint8_t* indices) {
  std::uint32_t last = 0;
  int last_index = -1;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t colour = colour_at(i);
    if (last_index < 0 || colour != last) {
      last_index = table.find_or_add(colour);
      if (last_index < 0) return false;
      last = colour;
    }
    indices[i] = static_cast<std::uint8_t>(last_index);
  }
  return true;
}

}  // namespace vantorel::pipeline::detail

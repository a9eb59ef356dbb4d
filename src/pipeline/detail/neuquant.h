// pipeline/detail/neuquant.h: a NeuQuant colour quantiser over RGBA pixels.
//
// NeuQuant (Dekker, 1994) trains a one-dimensional self-organising map of 256 neurons on a
// sample of the pixels: each sample pulls its best-matching neuron, and with a shrinking radius
// the neuron's neighbours, towards itself, while a frequency bias keeps rarely winning neurons
// in play. The neurons, rounded, are the palette. Here a neuron has four components, so alpha
// takes part like a colour channel: transparent pixels train neurons of their own.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace vantorel::pipeline::detail {

class NeuQuant {
 public:
  static constexpr int kColours = 256;

  // Learns from `rgba` (4 bytes per pixel, at least one pixel). A `sample_factor` of 1 trains
  // on every pixel, 10 on every tenth; 1 to 30 are meaningful.
  NeuQuant(std::span<const std::uint8_t> rgba, int sample_factor);

  // The learned palette, RGBA, in neuron order.
  const std::array<std::array<std::uint8_t, 4>, kColours>& palette() const { return palette_; }

  // The index of the palette entry nearest to `rgba` (sum of the four absolute differences;
  // ties go to the first found). An index equal to `skip` is never returned.
  int nearest(const std::uint8_t* rgba, int skip = -1) const;

 private:
  void learn(std::span<const std::uint8_t> rgba, int sample_factor);
  int contest(const int* p);
  void move_neighbours(int radius, int winner, const int* p, const int* power);
  void build_index();

  // Training state: the four components of each neuron scaled by 2^4, its bias and frequency.
  // Structure of arrays, so that the search over all neurons runs in vector registers.
  alignas(64) std::array<std::array<int, kColours>, 4> net_{};
  alignas(64) std::array<int, kColours> bias_{};
  alignas(64) std::array<int, kColours> freq_{};

  std::array<std::array<std::uint8_t, 4>, kColours> palette_{};
  // The palette sorted by green, with the first sorted position of every green value, for a
  // nearest search that stops once the green difference alone exceeds the best distance.
  std::array<std::array<std::uint8_t, 4>, kColours> sorted_{};
  std::array<std::uint8_t, kColours> sorted_index_{};
  std::array<int, 256> green_start_{};
};

}  // namespace vantorel::pipeline::detail

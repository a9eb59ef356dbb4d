#include "pipeline/detail/neuquant.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <numeric>

namespace vantorel::pipeline::detail {

namespace {

constexpr int kNet = NeuQuant::kColours;
constexpr int kCycles = 100;       // learning rate and radius shrink this many times
constexpr int kNetBiasShift = 4;   // neuron components carry 4 fraction bits
constexpr int kIntBiasShift = 16;  // bias and frequency carry 16 fraction bits
constexpr int kIntBias = 1 << kIntBiasShift;
constexpr int kGammaShift = 10;
constexpr int kBetaShift = 10;
constexpr int kBeta = kIntBias >> kBetaShift;                       // frequency gain of a win
constexpr int kBetaGamma = kIntBias << (kGammaShift - kBetaShift);  // bias cost of a win
constexpr int kInitRadius = kNet >> 3;                              // 32 neurons either side
constexpr int kRadiusBiasShift = 6;
constexpr int kRadiusDecrease = 30;  // the radius loses 1/30 every cycle
constexpr int kAlphaBiasShift = 10;
constexpr int kInitAlpha = 1 << kAlphaBiasShift;
constexpr int kRadBiasShift = 8;
constexpr int kRadBias = 1 << kRadBiasShift;
constexpr int kAlphaRadBias = 1 << (kAlphaBiasShift + kRadBiasShift);
// Sample positions advance by a prime that does not divide the pixel count, so that every
// pixel is reachable and the samples spread over the whole image rather than a band.
constexpr int kPrimes[] = {499, 491, 487, 503};
// Below this many pixels every pixel is sampled whatever the factor.
constexpr std::size_t kMinPixels = 503;

void radius_powers(int alpha, int radius, int* power) {
  for (int i = 0; i < radius; ++i) { power[i] = alpha * (((radius * radius - i * i) * kRadBias) / (radius * radius)); }
}

}  // namespace

NeuQuant::NeuQuant(std::span<const std::uint8_t> rgba, int sample_factor) {
  // Start on the grey diagonal, opaque, every neuron equally likely to win. Frames are mostly
  // opaque; transparent pixels pull the neurons they need down to alpha 0, whereas an alpha
  // spread along the diagonal would leave half the network far from every opaque pixel.
  for (int i = 0; i < kNet; ++i) {
    const int v = (i << (kNetBiasShift + 8)) / kNet;
    for (int c = 0; c < 3; ++c) net_[c][i] = v;
    net_[3][i] = 255 << kNetBiasShift;
    freq_[i] = kIntBias / kNet;
    bias_[i] = 0;
  }
  learn(rgba, std::clamp(sample_factor, 1, 30));
  for (int i = 0; i < kNet; ++i) {
    for (int c = 0; c < 4; ++c) {
      const int v = (net_[c][i] + (1 << (kNetBiasShift - 1))) >> kNetBiasShift;
      palette_[i][c] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
    }
  }
  build_index();
}

// Finds the neuron closest to the sample and the one with the best distance less its bias, and
// moves every neuron's frequency and bias a step towards the winner's. The biased winner is the
// one that learns, so neurons that never win slowly become attractive.
//
// This runs for every sample against all 256 neurons, so it is written for the vectoriser: each
// distance carries its neuron's number in its low 8 bits, so the smallest key is the closest
// neuron and, on a tie, the first one, and both searches are plain minimum reductions. Distances
// stay below 2^14 and biased ones within +-2^20, so the keys fit 32 bits.
__attribute__((target_clones("avx2", "default"))) int NeuQuant::contest(const int* p) {
  const int p0 = p[0], p1 = p[1], p2 = p[2], p3 = p[3];
  int best = INT_MAX;
  int best_biased = INT_MAX;
  for (int i = 0; i < kNet; ++i) {
    const int d =
        std::abs(net_[0][i] - p0) + std::abs(net_[1][i] - p1) + std::abs(net_[2][i] - p2) + std::abs(net_[3][i] - p3);
    const int biased = d - (bias_[i] >> (kIntBiasShift - kNetBiasShift));
    best = std::min(best, d * 256 + i);
    best_biased = std::min(best_biased, biased * 256 + i);
    const int beta_freq = freq_[i] >> kBetaShift;
    freq_[i] -= beta_freq;
    bias_[i] += beta_freq << kGammaShift;
  }
  const int winner = best & 0xff;
  freq_[winner] += kBeta;
  bias_[winner] -= kBetaGamma;
  return best_biased & 0xff;
}

// Pulls the neurons within `radius` of the winner towards the sample, less the further away:
// the neuron at distance m moves by power[m] / 2^18 of its difference.
__attribute__((target_clones("avx2", "default"))) void NeuQuant::move_neighbours(int radius, int winner, const int* p,
                                                                                 const int* power) {
  const int hi = std::min(winner + radius, kNet);
  const int lo = std::max(winner - radius, -1);
  for (int c = 0; c < 4; ++c) {
    int* n = net_[c].data();
    const int pc = p[c];
    for (int j = winner + 1; j < hi; ++j) n[j] -= (power[j - winner] * (n[j] - pc)) / kAlphaRadBias;
    for (int k = winner - 1; k > lo; --k) n[k] -= (power[winner - k] * (n[k] - pc)) / kAlphaRadBias;
  }
}

void NeuQuant::learn(std::span<const std::uint8_t> rgba, int sample_factor) {
  const std::size_t pixels = rgba.size() / 4;
  if (pixels == 0) return;
  if (pixels < kMinPixels) sample_factor = 1;
  const int alpha_decrease = 30 + (sample_factor - 1) / 3;
  const std::size_t samples = pixels / static_cast<std::size_t>(sample_factor);
  const std::size_t delta = std::max<std::size_t>(1, samples / kCycles);

  int alpha = kInitAlpha;
  int radius_scaled = kInitRadius << kRadiusBiasShift;
  int radius = radius_scaled >> kRadiusBiasShift;
  if (radius <= 1) radius = 0;
  std::array<int, kInitRadius + 1> power{};
  radius_powers(alpha, radius, power.data());

  std::size_t step = kPrimes[3];
  for (int prime : kPrimes) {
    if (pixels % static_cast<std::size_t>(prime) != 0) {
      step = static_cast<std::size_t>(prime);
      break;
    }
  }

  std::size_t position = 0;
  for (std::size_t i = 0; i < samples;) {
    const std::uint8_t* s = rgba.data() + 4 * position;
    const int p[4] = {s[0] << kNetBiasShift, s[1] << kNetBiasShift, s[2] << kNetBiasShift, s[3] << kNetBiasShift};
    const int winner = contest(p);
    for (int c = 0; c < 4; ++c) net_[c][winner] -= (alpha * (net_[c][winner] - p[c])) / kInitAlpha;
    if (radius != 0) move_neighbours(radius, winner, p, power.data());

    // Samples jump across the image, so each one is a cache miss: fetch the next one early.
    position += step;
    while (position >= pixels) position -= pixels;
    __builtin_prefetch(rgba.data() + 4 * position);
    ++i;
    if (i % delta == 0) {
      alpha -= alpha / alpha_decrease;
      radius_scaled -= radius_scaled / kRadiusDecrease;
      radius = radius_scaled >> kRadiusBiasShift;
      if (radius <= 1) radius = 0;
      radius_powers(alpha, radius, power.data());
    }
  }
}

void NeuQuant::build_index() {
  std::array<std::uint8_t, kNet> order;
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::uint8_t a, std::uint8_t b) { return palette_[a][1] < palette_[b][1]; });
  for (int i = 0; i < kNet; ++i) {
    sorted_[i] = palette_[order[i]];
    sorted_index_[i] = order[i];
  }
  int position = 0;
  for (int g = 0; g < 256; ++g) {
    while (position < kNet - 1 && sorted_[position][1] < g) ++position;
    green_start_[g] = position;
  }
}

int NeuQuant::nearest(const std::uint8_t* rgba, int skip) const {
  const int g = rgba[1];
  int best_distance = INT_MAX;
  int best = -1;
  int up = green_start_[g];
  int down = up - 1;
  // Walk outwards from the first entry with this green; the green difference alone bounds the
  // distance, so each direction stops as soon as it reaches the best distance found.
  auto consider = [&](int position, int green_distance) {
    if (sorted_index_[position] == skip) return;
    const auto& e = sorted_[position];
    const int d = green_distance + std::abs(e[0] - rgba[0]) + std::abs(e[2] - rgba[2]) + std::abs(e[3] - rgba[3]);
    if (d < best_distance) {
      best_distance = d;
      best = position;
    }
  };
  while (up < kNet || down >= 0) {
    if (up < kNet) {
      const int gd = std::abs(sorted_[up][1] - g);
      if (gd >= best_distance) {
        up = kNet;
      } else {
        consider(up, gd);
        ++up;
      }
    }
    if (down >= 0) {
      const int gd = std::abs(g - sorted_[down][1]);
      if (gd >= best_distance) {
        down = -1;
      } else {
        consider(down, gd);
        --down;
      }
    }
  }
  return best < 0 ? 0 : sorted_index_[best];
}

}  // namespace vantorel::pipeline::detail

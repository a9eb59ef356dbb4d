#include "pipeline/detail/deflate_bands.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>

#include <libdeflate.h>
#include <zlib.h>

#include "pipeline/detail/parallel.h"

namespace vantorel::pipeline::detail {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Below this many bytes per band, a thread costs more than it saves.
constexpr std::size_t kMinBandBytes = 1u << 20;

// Reads a DEFLATE bit stream, least significant bit first. Bits past the end read as zero;
// `overrun` tells afterwards whether any were consumed.
class BitReader {
 public:
  explicit BitReader(std::span<const std::uint8_t> data) : data_(data) {}

  std::uint32_t peek(unsigned count) const {
    const std::size_t byte = position_ >> 3;
    std::uint64_t window = 0;
    if (byte + 8 <= data_.size() && std::endian::native == std::endian::little) {
      std::memcpy(&window, data_.data() + byte, 8);
    } else {
      for (std::size_t i = 0; i < 8 && byte + i < data_.size(); ++i) {
        window |= std::uint64_t{data_[byte + i]} << (8 * i);
      }
    }
    return static_cast<std::uint32_t>(window >> (position_ & 7)) & ((1u << count) - 1);
  }
  void skip(unsigned count) { position_ += count; }
  std::uint32_t take(unsigned count) {
    const std::uint32_t v = peek(count);
    skip(count);
    return v;
  }
  void align() { position_ = (position_ + 7) & ~std::size_t{7}; }
  std::size_t position() const { return position_; }
  bool overrun() const { return position_ > data_.size() * 8; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t position_ = 0;
};

// A canonical Huffman decoding table indexed by the next `bits` stream bits.
class Huffman {
 public:
  // False for an over-subscribed code. Incomplete codes are allowed (their gaps fail to decode).
  bool build(const std::uint8_t* lengths, unsigned count) {
    std::array<unsigned, 16> per_length{};
    for (unsigned i = 0; i < count; ++i) ++per_length[lengths[i]];
    per_length[0] = 0;
    int left = 1;
    bits_ = 0;
    for (unsigned len = 1; len <= 15; ++len) {
      left = left * 2 - static_cast<int>(per_length[len]);
      if (left < 0) return false;
      if (per_length[len] != 0) bits_ = len;
    }
    table_.assign(std::size_t{1} << bits_, 0);
    std::array<unsigned, 16> next{};
    for (unsigned len = 1, code = 0; len <= 15; ++len) {
      code = (code + per_length[len - 1]) << 1;
      next[len] = code;
    }
    for (unsigned symbol = 0; symbol < count; ++symbol) {
      const unsigned len = lengths[symbol];
      if (len == 0) continue;
      const unsigned code = next[len]++;
      unsigned reversed = 0;
      for (unsigned b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
      for (std::size_t i = reversed; i < table_.size(); i += std::size_t{1} << len) { table_[i] = symbol << 4 | len; }
    }
    return true;
  }

  // The next symbol, or -1 where the code has no entry.
  int decode(BitReader& in) const {
    if (bits_ == 0) return -1;
    const std::uint32_t entry = table_[in.peek(bits_)];
    if (entry == 0) return -1;
    in.skip(entry & 15);
    return static_cast<int>(entry >> 4);
  }

 private:
  std::vector<std::uint32_t> table_;
  unsigned bits_ = 0;
};

constexpr std::array<std::uint8_t, 29> kLengthExtraBits{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                                        2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::array<std::uint8_t, 30> kDistanceExtraBits{0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                                          6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// Walks the symbols of one compressed block up to its end-of-block code.
bool skip_block(BitReader& in, const Huffman& literals, const Huffman& distances) {
  while (!in.overrun()) {
    const int symbol = literals.decode(in);
    if (symbol < 0 || symbol > 285) return false;
    if (symbol < 256) continue;
    if (symbol == 256) return true;
    in.skip(kLengthExtraBits[static_cast<std::size_t>(symbol - 257)]);
    const int distance = distances.decode(in);
    if (distance < 0 || distance > 29) return false;
    in.skip(kDistanceExtraBits[static_cast<std::size_t>(distance)]);
  }
  return false;
}

bool read_dynamic_tables(BitReader& in, Huffman& literals, Huffman& distances) {
  static constexpr std::array<std::uint8_t, 19> kOrder{16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                       11, 4,  12, 3, 13, 2, 14, 1, 15};
  const unsigned literal_count = in.take(5) + 257;
  const unsigned distance_count = in.take(5) + 1;
  const unsigned length_code_count = in.take(4) + 4;
  if (literal_count > 286 || distance_count > 30) return false;
  std::array<std::uint8_t, 19> code_lengths{};
  for (unsigned i = 0; i < length_code_count; ++i) code_lengths[kOrder[i]] = static_cast<std::uint8_t>(in.take(3));
  Huffman length_code;
  if (!length_code.build(code_lengths.data(), 19)) return false;
  std::array<std::uint8_t, 286 + 30> lengths{};
  const unsigned total = literal_count + distance_count;
  for (unsigned i = 0; i < total;) {
    const int symbol = length_code.decode(in);
    if (symbol < 0 || in.overrun()) return false;
    if (symbol < 16) {
      lengths[i++] = static_cast<std::uint8_t>(symbol);
      continue;
    }
    std::uint8_t value = 0;
    unsigned repeat = 0;
    if (symbol == 16) {
      if (i == 0) return false;
      value = lengths[i - 1];
      repeat = 3 + in.take(2);
    } else if (symbol == 17) {
      repeat = 3 + in.take(3);
    } else {
      repeat = 11 + in.take(7);
    }
    if (repeat > total - i) return false;
    std::fill_n(lengths.begin() + i, repeat, value);
    i += repeat;
  }
  if (lengths[256] == 0) return false;  // a block must be able to end
  return literals.build(lengths.data(), literal_count) &&
         distances.build(lengths.data() + literal_count, distance_count);
}

// Compressed bytes in a buffer of the worst-case size, of which only the first `size` are used.
// The buffer is never cleared, so the part beyond them is never touched and costs no memory.
struct Compressed {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
  std::span<const std::uint8_t> bytes() const { return {data.get(), size}; }
};

// `data` at libdeflate's level 9, as a raw DEFLATE stream or wrapped as a zlib stream.
enum class Wrapper { Raw, Zlib };
std::optional<Compressed> compress_level9(std::span<const std::uint8_t> data, Wrapper wrapper) {
  const Compressor compressor = new_compressor(9);
  if (compressor == nullptr) return std::nullopt;
  const bool zlib = wrapper == Wrapper::Zlib;
  const std::size_t bound = zlib ? libdeflate_zlib_compress_bound(compressor.get(), data.size())
                                 : libdeflate_deflate_compress_bound(compressor.get(), data.size());
  Compressed out{std::make_unique_for_overwrite<std::uint8_t[]>(bound), 0};
  out.size = zlib ? libdeflate_zlib_compress(compressor.get(), data.data(), data.size(), out.data.get(), bound)
                  : libdeflate_deflate_compress(compressor.get(), data.data(), data.size(), out.data.get(), bound);
  if (out.size == 0) return std::nullopt;
  return out;
}

std::optional<Bytes> zlib_in_one(std::span<const std::uint8_t> data) {
  const auto stream = compress_level9(data, Wrapper::Zlib);
  if (!stream) return std::nullopt;
  return Bytes(stream->bytes().begin(), stream->bytes().end());
}

}  // namespace

void FreeCompressor::operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }

Compressor new_compressor(int level) { return Compressor(libdeflate_alloc_compressor(level)); }

std::optional<DeflateEnds> find_deflate_end(std::span<const std::uint8_t> stream) {
  BitReader in(stream);
  Huffman literals, distances;
  std::optional<Huffman> fixed_literals, fixed_distances;
  while (true) {
    const std::size_t header = in.position();
    const bool final = in.take(1) != 0;
    const unsigned type = in.take(2);
    if (type == 0) {
      in.align();
      const std::uint32_t length = in.take(16);
      const std::uint32_t complement = in.take(16);
      if ((length ^ 0xFFFF) != complement) return std::nullopt;
      in.skip(length * 8);
    } else if (type == 1) {
      if (!fixed_literals) {
        std::array<std::uint8_t, 288> l{};
        std::fill(l.begin(), l.begin() + 144, 8);
        std::fill(l.begin() + 144, l.begin() + 256, 9);
        std::fill(l.begin() + 256, l.begin() + 280, 7);
        std::fill(l.begin() + 280, l.end(), 8);
        std::array<std::uint8_t, 30> d{};
        d.fill(5);
        fixed_literals.emplace();
        fixed_distances.emplace();
        if (!fixed_literals->build(l.data(), 288) || !fixed_distances->build(d.data(), 30)) return std::nullopt;
      }
      if (!skip_block(in, *fixed_literals, *fixed_distances)) return std::nullopt;
    } else if (type == 2) {
      if (!read_dynamic_tables(in, literals, distances)) return std::nullopt;
      if (!skip_block(in, literals, distances)) return std::nullopt;
    } else {
      return std::nullopt;
    }
    if (in.overrun()) return std::nullopt;
    if (final) return DeflateEnds{header, in.position()};
  }
}

std::optional<Bytes> zlib_level9_in_bands(std::span<const std::uint8_t> data, unsigned bands,
                                          const std::function<void()>& release) {
  bands = static_cast<unsigned>(std::min<std::size_t>(bands, data.size() / kMinBandBytes));
  // One stream, when there are no bands or they cannot be joined; `data` is let go after it.
  auto in_one = [&] {
    auto stream = zlib_in_one(data);
    if (release) release();
    return stream;
  };
  if (bands <= 1) return in_one();

  std::vector<std::optional<Compressed>> raw(bands);
  std::vector<std::optional<DeflateEnds>> ends(bands);
  std::vector<std::uint32_t> adlers(bands);
  std::vector<std::size_t> lengths(bands);
  const std::size_t step = data.size() / bands;
  auto band = [&](unsigned i) {
    const std::size_t begin = i * step;
    const std::size_t end = i + 1 == bands ? data.size() : begin + step;
    raw[i] = compress_level9(data.subspan(begin, end - begin), Wrapper::Raw);
    if (raw[i] && i + 1 < bands) ends[i] = find_deflate_end(raw[i]->bytes());
    adlers[i] = libdeflate_adler32(1, data.data() + begin, end - begin);
    lengths[i] = end - begin;
  };
  std::vector<std::function<void()>> tasks;
  for (unsigned i = 1; i < bands; ++i) tasks.emplace_back([&band, i] { band(i); });
  tasks.emplace_back([&band] { band(0); });
  run_tasks(tasks);

  std::size_t total = 2 + 4;
  for (unsigned i = 0; i < bands; ++i) {
    if (!raw[i]) return in_one();
    total += raw[i]->size + 5;
    // Our own compressor's output always walks and ends where it says; if it ever did not, one
    // stream is still right.
    if (i + 1 < bands && (!ends[i] || (ends[i]->end_bit + 7) / 8 != raw[i]->size)) return in_one();
  }
  // The input is done with: the caller may free it before the stream is joined.
  if (release) release();
  std::uint32_t adler = adlers[0];
  for (unsigned i = 1; i < bands; ++i)
    adler = static_cast<std::uint32_t>(adler32_combine(adler, adlers[i], static_cast<z_off_t>(lengths[i])));

  Bytes out;
  out.reserve(total);
  out.push_back(0x78);  // deflate, 32 KiB window
  out.push_back(0xDA);  // maximum compression; 0x78DA is a multiple of 31
  for (unsigned i = 0; i < bands; ++i) {
    const std::size_t start = out.size();
    out.insert(out.end(), raw[i]->bytes().begin(), raw[i]->bytes().end());
    raw[i].reset();
    if (i + 1 == bands) break;
    // Not the last block any more.
    const std::size_t flag = ends[i]->final_block_bit;
    out[start + flag / 8] &= static_cast<std::uint8_t>(~(1u << (flag % 8)));
    // An empty stored block brings the stream to a byte boundary, so the next band, whose stored
    // blocks are aligned to its own bytes, is copied as it is. Its 3 header bits (not final,
    // stored) are zero, as are the padding bits after the band's end: they go into that padding
    // when it has room, else into a byte of their own; then LEN 0 and NLEN 0xFFFF.
    const std::size_t free_bits = (8 - ends[i]->end_bit % 8) % 8;
    out.back() &= static_cast<std::uint8_t>(0xFF >> free_bits);
    if (free_bits < 3) out.push_back(0);
    for (const std::uint8_t b : {0x00, 0x00, 0xFF, 0xFF}) out.push_back(b);
  }
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(adler >> shift));
  return out;
}

}  // namespace vantorel::pipeline::detail

// pipeline/job_config.h: the settings of one conversion and its result, as the pipeline sees them.
// Their JSON form lives in commands/records.h; nothing here knows about JSON.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <variant>
#include "formats/image_format.h"

namespace vantorel::pipeline {

using formats::ImageFormat;

struct QualityMode {
  std::uint8_t quality = 85;
};
struct TargetSizeMode {
  std::uint32_t max_kb = 200;
};
using CompressionMode = std::variant<QualityMode, TargetSizeMode>;

struct ResizeOriginal {};
struct ResizePercentage {
  float percent = 50.0f;
};
struct ResizeFitWithin {
  std::uint32_t width = 1920;
  std::uint32_t height = 1080;
};
struct ResizeExactStretch {
  std::uint32_t width = 800;
  std::uint32_t height = 600;
};
struct ResizeCrop {
  std::uint32_t x = 0, y = 0, width = 0, height = 0;
};
using ResizeMode = std::variant<ResizeOriginal, ResizePercentage, ResizeFitWithin, ResizeExactStretch, ResizeCrop>;

struct JobConfig {
  ImageFormat target_format = ImageFormat::Jpeg;
  CompressionMode compression = QualityMode{};
  bool webp_lossless = false;
  ResizeMode resize = ResizeOriginal{};
  bool strip_color_profile = false;
  std::array<std::uint8_t, 3> jpeg_background{255, 255, 255};
  // Never part of the JSON form: only the size estimate sets it, to pick faster encoder settings.
  bool for_estimate = false;
};

struct ProcessResult {
  std::string output_path;
  std::uint64_t bytes_before = 0;
  std::uint64_t bytes_after = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool kept_original_encoding = false;
  bool target_size_missed = false;
};

}  // namespace vantorel::pipeline

// Every file of the shared corpus through every output format: the job either writes a file that
// decodes (an AVIF file is only checked for its ftyp box) or fails with one of the job's fixed
// texts. One test per corpus file, each running the seven formats.
//
// Settings: quality 50. Files of 200 KB or more are the large photos (and a 280-megapixel grey
// JPEG); they are fitted within 1024 x 1024 so that the seven encodes, AVIF above all, stay short.
// Smaller files run at their own size, which also takes the keep-the-original path for the
// formats that have one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/decode.h"
#include "formats/source_check.h"
#include "pipeline/job.h"
#include "support/test_support.h"

namespace vantorel::pipeline {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> corpus_files() {
  std::vector<std::string> names;
  if (!test::have_corpus()) return names;
  for (const auto& entry : fs::directory_iterator(test::corpus_dir())) {
    if (!entry.is_regular_file()) continue;
    const std::string name = entry.path().filename().string();
    if (name == "MANIFEST.md") continue;
    names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool starts_with(const std::string& text, std::string_view prefix) {
  return text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// The texts a job may fail with on a readable file, by kind.
bool is_fixed_failure(const JobError& e) {
  using formats::SourceCheckError;
  switch (e.kind) {
    case JobErrorKind::Source:
      if (starts_with(describe(e), "could not read file: ")) return true;
      for (auto kind : {SourceCheckError::Empty, SourceCheckError::UnsupportedFormat, SourceCheckError::Truncated,
                        SourceCheckError::Animated}) {
        if (describe(e) == formats::describe(kind)) return true;
      }
      return false;
    case JobErrorKind::Decode: return starts_with(describe(e), "could not decode image: ");
    case JobErrorKind::Encode: return starts_with(describe(e), "could not encode image: ");
    case JobErrorKind::Metadata: return starts_with(describe(e), "could not process metadata: ");
    case JobErrorKind::Message: return starts_with(describe(e), "that resize would produce a ");
    case JobErrorKind::Cancelled: return false;
  }
  return false;
}

bool has_avif_ftyp(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() >= 12 && std::memcmp(bytes.data() + 4, "ftyp", 4) == 0 &&
         std::memcmp(bytes.data() + 8, "avif", 4) == 0;
}

class CorpusJob : public testing::TestWithParam<std::string> {};

TEST_P(CorpusJob, EveryFormatCompletesOrFailsWithAFixedText) {
  const fs::path source = test::corpus_file(GetParam());
  JobConfig config;
  config.compression = QualityMode{50};
  if (fs::file_size(source) >= 200 * 1024) config.resize = ResizeFitWithin{1024, 1024};

  for (ImageFormat format : {ImageFormat::Jpeg, ImageFormat::Png, ImageFormat::Webp, ImageFormat::Tiff,
                             ImageFormat::Gif, ImageFormat::Bmp, ImageFormat::Avif}) {
    config.target_format = format;
    SCOPED_TRACE(std::string("to ") + std::to_string(static_cast<int>(format)));
    test::TempDir out;
    CancelFlag cancel{false};
    const ProgressFn progress = [](std::string_view) {};
    const auto result = process_job(source.string(), config, out.path().string(), cancel, progress);
    if (!result) {
      EXPECT_TRUE(is_fixed_failure(result.error()))
          << "kind " << static_cast<int>(result.error().kind) << ": " << describe(result.error());
      EXPECT_TRUE(fs::is_empty(out.path())) << "a failed job left a file";
      continue;
    }
    const auto written = test::read_bytes(result->output_path);
    EXPECT_EQ(written.size(), result->bytes_after);
    if (format == ImageFormat::Avif) {
      EXPECT_TRUE(has_avif_ftyp(written));
      continue;
    }
    const auto decoded = formats::decode_source(written);
    ASSERT_TRUE(decoded) << decoded.error();
    EXPECT_EQ(decoded->width, result->width);
    EXPECT_EQ(decoded->height, result->height);
  }
}

std::string test_name(const testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusJob, testing::ValuesIn(corpus_files()), test_name);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(CorpusJob);

}  // namespace
}  // namespace vantorel::pipeline

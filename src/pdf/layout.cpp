#include "pdf/layout.h"

#include <algorithm>
#include <initializer_list>
#include <string>
#include <utility>

namespace vantorel::pdf {
namespace {

struct PageDims {
  float width;
  float height;
};

// Points; the sizes of the paper, rounded to whole points as print dialogs use them.
constexpr PageDims kA4{595, 842};
constexpr PageDims kLetter{612, 792};
// Points between neighbouring grid cells.
constexpr float kGap = 8;
constexpr float kDefaultDpi = 96;
constexpr float kPointsPerInch = 72;

// Written as comparisons so that a NaN falls back to the bound rather than propagating.
float at_least(float value, float bound) { return value > bound ? value : bound; }
float at_most(float value, float bound) { return value < bound ? value : bound; }

struct Box {
  float x0, y0, w, h;
};

// The picture as it appears on the page: a quarter turn exchanges its sides.
struct Displayed {
  float width, height;
};
Displayed displayed(const PdfImage& image) {
  const auto w = static_cast<float>(image.width);
  const auto h = static_cast<float>(image.height);
  if (image.rotation == 90 || image.rotation == 270) return {h, w};
  return {w, h};
}

// Fits the picture into an area of aw x ah points, shrinking but never enlarging it (at most one
// point per pixel), centred; (left, bottom) is the area's lower-left corner.
Box fit(Displayed d, float aw, float ah, float left, float bottom) {
  const float s = at_most(at_most(aw / at_least(d.width, 1), ah / at_least(d.height, 1)), 1);
  const float w = d.width * s;
  const float h = d.height * s;
  return {(aw - w) * 0.5f + left, (ah - h) * 0.5f + bottom, w, h};
}

// q, cm, Do, Q: the matrix maps the image's unit square onto the box, flipped left to right when
// `mirrored` and turned clockwise by `rotation`, so that a camera's sideways or mirrored JPEG
// shows upright without touching its bytes.
void draw(std::vector<ContentOp>& ops, const Box& b, std::uint16_t rotation, bool mirrored, std::string name) {
  const float left = b.x0, right = b.x0 + b.w, bottom = b.y0, top = b.y0 + b.h;
  // Each turn with and without the flip (u -> 1 - u of the unit square, applied first). Written
  // out rather than multiplied so that every corner is the box's own, to the last bit.
  float m[6];
  auto set = [&m](std::initializer_list<float> values) { std::copy(values.begin(), values.end(), m); };
  switch (rotation) {
    case 90:
      if (mirrored) set({0, b.h, b.w, 0, left, bottom});
      else set({0, -b.h, b.w, 0, left, top});
      break;
    case 180:
      if (mirrored) set({b.w, 0, 0, -b.h, left, top});
      else set({-b.w, 0, 0, -b.h, right, top});
      break;
    case 270:
      if (mirrored) set({0, -b.h, -b.w, 0, right, top});
      else set({0, b.h, -b.w, 0, right, bottom});
      break;
    default:
      if (mirrored) set({-b.w, 0, 0, b.h, right, bottom});
      else set({b.w, 0, 0, b.h, left, bottom});
      break;
  }
  ops.push_back({"q", {}});
  ContentOp cm{"cm", {}};
  for (float v : m) cm.operands.emplace_back(PdfReal{v});
  ops.push_back(std::move(cm));
  ops.push_back({"Do", {PdfName{std::move(name)}}});
  ops.push_back({"Q", {}});
}

std::string image_name(std::size_t index) { return "Im" + std::to_string(index); }

void one_per_page(PdfDocument& doc, std::vector<PdfImage>& images, const PdfExportOptions& options,
                  std::vector<std::uint32_t>& pages) {
  const float d = options.dpi > 0 ? options.dpi : kDefaultDpi;
  const float m = at_least(options.margin_pt, 0);
  for (auto& image : images) {
    const Displayed shown = displayed(image);
    const std::uint16_t rotation = image.rotation;
    const bool mirrored = image.mirrored;
    PageDims page{};
    Box box{};
    if (options.page_size == PageSize::FitToImage) {
      // Divided first, then multiplied: the page is the picture at `d` pixels per inch.
      page = {at_least(shown.width / d * kPointsPerInch, 1), at_least(shown.height / d * kPointsPerInch, 1)};
      box = {0, 0, page.width, page.height};
    } else {
      page = options.page_size == PageSize::Letter ? kLetter : kA4;
      const float aw = at_least(page.width - 2 * m, 1);
      const float ah = at_least(page.height - 2 * m, 1);
      box = fit(shown, aw, ah, m, m);
    }
    const std::uint32_t number = doc.add_image_object(std::move(image));
    std::vector<ContentOp> ops;
    draw(ops, box, rotation, mirrored, image_name(0));
    const std::uint32_t contents = doc.add_content_stream(ops);
    const std::uint32_t page_number = doc.add_page(page.width, page.height, contents);
    doc.register_image(page_number, image_name(0), number);
    pages.push_back(page_number);
  }
}

void grid(PdfDocument& doc, std::vector<PdfImage>& images, const LayoutGrid& layout, const PdfExportOptions& options,
          std::vector<std::uint32_t>& pages) {
  const std::uint32_t r = std::max<std::uint32_t>(layout.rows, 1);
  const std::uint32_t c = std::max<std::uint32_t>(layout.cols, 1);
  const float m = at_least(options.margin_pt, 0);
  // Grid pages are always paper; a page the size of each picture makes no sense for several.
  const PageDims page = options.page_size == PageSize::Letter ? kLetter : kA4;
  const float cw = at_least((page.width - 2 * m - static_cast<float>(c - 1) * kGap) / static_cast<float>(c), 1);
  const float ch = at_least((page.height - 2 * m - static_cast<float>(r - 1) * kGap) / static_cast<float>(r), 1);
  const std::uint64_t per_page = std::uint64_t{r} * c;

  for (std::size_t first = 0; first < images.size();) {
    const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(per_page, images.size() - first));
    std::vector<std::uint32_t> numbers;
    std::vector<ContentOp> ops;
    numbers.reserve(count);
    ops.reserve(4 * count);
    for (std::size_t i = 0; i < count; ++i) {
      PdfImage& image = images[first + i];
      const auto row = static_cast<float>(i / c);
      const auto column = static_cast<float>(i % c);
      const float bottom = page.height - m - row * (ch + kGap) - ch;
      const Box box = fit(displayed(image), cw, ch, column * (cw + kGap) + m, bottom);
      draw(ops, box, image.rotation, image.mirrored, image_name(i));
      numbers.push_back(doc.add_image_object(std::move(image)));
    }
    const std::uint32_t contents = doc.add_content_stream(ops);
    const std::uint32_t page_number = doc.add_page(page.width, page.height, contents);
    for (std::size_t i = 0; i < count; ++i) doc.register_image(page_number, image_name(i), numbers[i]);
    pages.push_back(page_number);
    first += count;
  }
}

}  // namespace

BuiltDocument build_document(std::vector<PdfImage> images, const PdfExportOptions& options) {
  BuiltDocument built;
  std::vector<std::uint32_t> pages;
  if (const auto* g = std::get_if<LayoutGrid>(&options.layout)) {
    grid(built.document, images, *g, options, pages);
  } else {
    one_per_page(built.document, images, options, pages);
  }
  built.document.finish_document(pages);
  built.page_count = pages.size();
  return built;
}

}  // namespace vantorel::pdf

// pipeline/detail/layout_view.h: an image in the layout an encoder wants.
#pragma once
#include <new>
#include <utility>
#include "formats/decoded_image.h"

namespace vantorel::pipeline::detail {

// A converted copy of `image`. The copy's memory not being had is thrown as std::bad_alloc, like
// every other allocation inside an encoder; encode_image turns it into the encoder's error text.
inline formats::DecodedImage converted(const formats::DecodedImage& image, formats::PixelLayout layout) {
  auto out = formats::convert_layout(image, layout);
  if (!out) throw std::bad_alloc();
  return std::move(*out);
}

// The image in `layout`: the image itself when it already has that layout, otherwise a converted
// copy that `storage` keeps alive. Encoders never change their input, so the common layouts are
// encoded straight from the prepared buffer without a whole-image copy.
inline const formats::DecodedImage& in_layout(const formats::DecodedImage& image, formats::PixelLayout layout,
                                              formats::DecodedImage& storage) {
  if (image.layout == layout) return image;
  storage = converted(image, layout);
  return storage;
}

}  // namespace vantorel::pipeline::detail

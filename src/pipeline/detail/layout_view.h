// pipeline/detail/layout_view.h: a read-only view of an image in the layout an encoder wants.
#pragma once
#include "formats/decoded_image.h"

namespace vantorel::pipeline::detail {

// The image in `layout`: the image itself when it already has that layout, otherwise a converted
// copy that `storage` keeps alive. Encoders never change their input, so the common layouts are
// encoded straight from the prepared buffer without a whole-image copy.
inline const formats::DecodedImage& in_layout(const formats::DecodedImage& image,
                                              formats::PixelLayout layout,
                                              formats::DecodedImage& storage) {
  if (image.layout == layout) return image;
  storage = formats::convert_layout(image, layout);
  return storage;
}

}  // namespace vantorel::pipeline::detail

// metadata/detail/maker_notes.h: the serial numbers and owner in a camera maker's own notes.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>

#include "formats/container/tiff_ifd.h"
#include "metadata/source_metadata.h"

namespace vantorel::metadata::detail {

// The maker notes of an EXIF block: `at` and `size` locate the MakerNote field's value in
// `exif`; `make` and `model` are IFD0's. Notes laid out as a directory, in the forms of Canon,
// Nikon, Pentax (and Ricoh), Olympus (and OM System), Fujifilm, Panasonic and Samsung, give their
// maker and whatever serial numbers and owner they hold; anything else (other makers, notes
// enciphered or moved) nothing. Every offset is checked against the block.
std::optional<MakerNoteFacts> read_maker_note(const formats::container::TiffStructure& exif, std::size_t at,
                                              std::size_t size, std::string_view make, std::string_view model);

}  // namespace vantorel::metadata::detail

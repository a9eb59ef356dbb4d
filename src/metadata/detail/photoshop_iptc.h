// metadata/detail/photoshop_iptc.h: Photoshop's image resource blocks and the IPTC-IIM records
// they (or a TIFF tag) carry.
#pragma once
#include <cstdint>
#include <span>

#include "metadata/source_metadata.h"

namespace vantorel::metadata::detail {

// The resources of a Photoshop block ("8BIM", a 16-bit id, a padded Pascal name, a 32-bit size,
// the padded data): IPTC (0x0404) into `into.iptc`, the thumbnail (0x0409, 0x040C) into
// `into.thumbnails`, XMP (0x0424) into `into.xmp_bytes` and `into.xmp_fields`. Reading stops at
// the first block that is not whole.
void read_photoshop_resources(std::span<const std::uint8_t> resources, SourceMetadata& into);

// IPTC-IIM datasets (0x1C, record, dataset, length, data) into `into.iptc`: by-line, city,
// copyright, caption and the other fields that name people and places; a repeated dataset's
// values are joined with ", ". Text is UTF-8 when the records say so or when it reads as UTF-8,
// else Latin-1. A second IPTC block of the same file adds nothing.
void read_iptc(std::span<const std::uint8_t> records, SourceMetadata& into);

}  // namespace vantorel::metadata::detail

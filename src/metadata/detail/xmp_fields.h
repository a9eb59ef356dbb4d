// metadata/detail/xmp_fields.h: the personal properties of an XMP packet.
#pragma once
#include <cstddef>
#include <string_view>

#include "metadata/source_metadata.h"

namespace vantorel::metadata::detail {

// Elements nested deeper than this end the reading; real packets use about ten levels.
inline constexpr std::size_t kMaxXmpDepth = 64;

// Adds to `fields` the properties of one packet (RDF/XML) that name a person, a place, a device or
// a moment: Dublin Core's creator, rights, description, title and subject, Photoshop's and IPTC
// Core's location and credit, EXIF's GPS position, user comment and capture time, the serial
// numbers and owner of the camera and lens, TIFF's artist and copyright, PDF's author. Namespaces
// are matched by their URI, whatever the prefix; properties may be elements (with rdf:Seq, rdf:Bag
// or rdf:Alt lists: the items joined with ", ", an Alt's "x-default" or first item) or attributes.
// A small reader of its own, bounded by the packet: XML's five entities and character references,
// no DTD, at most kMaxXmpDepth nested elements; what it cannot read ends the reading with the
// fields found so far.
void read_xmp_fields(std::string_view packet, PersonalFields& fields);

}  // namespace vantorel::metadata::detail

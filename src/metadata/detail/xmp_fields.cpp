/*
 * Extracts personal fields from an XMP packet with a small XML scanner that does not validate.
 * Reader::read walks the text once and keeps a stack of open elements and their xmlns bindings, so
 * that qualified names resolve to namespace URIs before they are matched against kProperties.
 * Outside a property being read, a matching attribute is added at once. A matching element instead
 * gathers its text, or its rdf:li items, until it closes. close then takes the x-default or first
 * item of an rdf:Alt, or joins the other lists with ", ". add reshapes times, coordinates and
 * altitudes for add_field, which merges values that share a key.
 */
#include "metadata/detail/xmp_fields.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "metadata/detail/metadata_text.h"

namespace vantorel::metadata::detail {

namespace {

// These are compared by exact text against the URIs that bindings resolve to, so the prefix a
// packet uses does not matter.
constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kPhotoshop = "http://ns.adobe.com/photoshop/1.0/";
constexpr std::string_view kIptcCore = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
constexpr std::string_view kIptcExt = "http://iptc.org/std/Iptc4xmpExt/2008-02-29/";
constexpr std::string_view kExif = "http://ns.adobe.com/exif/1.0/";
constexpr std::string_view kExifEx = "http://cipa.jp/exif/1.0/";
constexpr std::string_view kAux = "http://ns.adobe.com/exif/1.0/aux/";
constexpr std::string_view kTiff = "http://ns.adobe.com/tiff/1.0/";
constexpr std::string_view kRights = "http://ns.adobe.com/xap/1.0/rights/";
constexpr std::string_view kPdf = "http://ns.adobe.com/pdf/1.3/";

// How a property's text is shown: as written, or in the forms the EXIF block's facts take.
enum class Shape : std::uint8_t { Text, Time, Coordinate, Altitude };

struct Property {
  std::string_view ns;
  std::string_view name;
  std::string_view key;
  std::string_view label;
  Shape shape = Shape::Text;
};

// Where properties say the same thing (aux's and exifEX's serial number, EXIF's and Photoshop's
// capture time, Dublin Core's description and the TIFF image description), they share a key.
constexpr Property kProperties[] = {
    {kDc, "creator", "creator", "creator"},
    {kDc, "rights", "rights", "rights"},
    {kDc, "description", "description", "description"},
    {kDc, "title", "title", "title"},
    {kDc, "subject", "keywords", "keywords"},
    {kPdf, "Author", "author", "author"},
    {kRights, "Owner", "rightsOwner", "rights owner"},
    {kTiff, "Artist", "artist", "artist"},
    {kTiff, "Copyright", "copyright", "copyright"},
    {kTiff, "ImageDescription", "description", "description"},
    {kTiff, "Make", "make", "make"},
    {kTiff, "Model", "model", "model"},
    // Some writers put the TIFF properties in the EXIF namespace.
    {kExif, "Artist", "artist", "artist"},
    {kExif, "Copyright", "copyright", "copyright"},
    {kExif, "ImageDescription", "description", "description"},
    {kExif, "Make", "make", "make"},
    {kExif, "Model", "model", "model"},
    {kExif, "UserComment", "userComment", "user comment"},
    {kExif, "DateTimeOriginal", "captureTime", "taken", Shape::Time},
    {kExif, "GPSLatitude", "gpsLatitude", "GPS latitude", Shape::Coordinate},
    {kExif, "GPSLongitude", "gpsLongitude", "GPS longitude", Shape::Coordinate},
    {kExif, "GPSAltitude", "gpsAltitude", "GPS altitude", Shape::Altitude},
    {kAux, "SerialNumber", "serialNumber", "serial number"},
    {kAux, "LensSerialNumber", "lensSerialNumber", "lens serial"},
    {kAux, "OwnerName", "ownerName", "owner"},
    {kExifEx, "BodySerialNumber", "serialNumber", "serial number"},
    {kExifEx, "LensSerialNumber", "lensSerialNumber", "lens serial"},
    {kExifEx, "CameraOwnerName", "ownerName", "owner"},
    {kPhotoshop, "DateCreated", "captureTime", "taken", Shape::Time},
    {kPhotoshop, "City", "city", "city"},
    {kPhotoshop, "State", "state", "state"},
    {kPhotoshop, "Country", "country", "country"},
    {kPhotoshop, "Credit", "credit", "credit"},
    {kPhotoshop, "Source", "source", "source"},
    {kPhotoshop, "AuthorsPosition", "authorsPosition", "author's title"},
    {kPhotoshop, "CaptionWriter", "captionWriter", "caption writer"},
    {kPhotoshop, "Headline", "headline", "headline"},
    {kIptcCore, "Location", "location", "location"},
    {kIptcCore, "CountryCode", "countryCode", "country code"},
    {kIptcCore, "CiAdrExtadr", "creatorAddress", "address"},
    {kIptcCore, "CiAdrCity", "creatorCity", "creator's city"},
    {kIptcCore, "CiAdrRegion", "creatorRegion", "region"},
    {kIptcCore, "CiAdrPcode", "creatorPostalCode", "postal code"},
    {kIptcCore, "CiAdrCtry", "creatorCountry", "creator country"},
    {kIptcCore, "CiEmailWork", "creatorEmail", "e-mail"},
    {kIptcCore, "CiTelWork", "creatorPhone", "telephone"},
    {kIptcCore, "CiUrlWork", "creatorWebsite", "web site"},
    {kIptcExt, "PersonInImage", "personInImage", "person shown"},
};

// A linear search; gives nullptr when no entry matches both the namespace URI and the local name.
const Property* find_property(std::string_view ns, std::string_view name) {
  const auto found = std::find_if(std::begin(kProperties), std::end(kProperties),
                                  [&](const Property& p) { return p.ns == ns && p.name == name; });
  return found == std::end(kProperties) ? nullptr : found;
}

// Text with XML's five entities and character references replaced; anything else stays as written.
void append_decoded(std::string& out, std::string_view text, std::size_t limit) {
  // The limit is checked before each character, so one decoded reference can put out up to three
  // bytes past it.
  for (std::size_t i = 0; i < text.size() && out.size() < limit; ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const std::size_t end = text.find(';', i);
    // A reference with no ';', or with more than nine characters before it, is not decoded. The
    // '&' is kept and scanning resumes right after it, so the rest is copied as written.
    if (end == std::string_view::npos || end - i > 10) {
      out += '&';
      continue;
    }
    const std::string_view name = text.substr(i + 1, end - i - 1);
    std::optional<std::uint32_t> cp;
    if (name == "lt") cp = '<';
    else if (name == "gt") cp = '>';
    else if (name == "amp") cp = '&';
    else if (name == "quot") cp = '"';
    else if (name == "apos") cp = '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      std::uint32_t value = 0;
      bool digits = name.size() > (hex ? 2u : 1u);
      for (std::size_t k = hex ? 2 : 1; k < name.size() && digits; ++k) {
        const char c = name[k];
        int d = -1;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (hex && c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F') d = c - 'A' + 10;
        // Checking the bound before each multiply keeps value within 32 bits (at most 0x10FFFF *
        // 16 + 15). A non-digit clears digits and ends the loop.
        digits = d >= 0 && value <= 0x10FFFF;
        value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d < 0 ? 0 : d);
      }
      // Zero, values past U+10FFFF and surrogates stay undecoded. "&#x41;" gives 'A', and "&#233;"
      // gives U+00E9 as two bytes.
      if (digits && value > 0 && value <= 0x10FFFF && (value < 0xD800 || value > 0xDFFF)) cp = value;
    }
    if (!cp) {
      out += '&';
      continue;
    }
    append_utf8(out, *cp);
    // i moves to the ';', so the loop's increment resumes after the reference.
    i = end;
  }
}

// "2015-10-29T15:44:44" or EXIF's "2015:10:29 15:44:44" as "2015-10-29 15:44:44", fractions and
// zone kept.
std::string as_time(std::string_view text) {
  std::string out(text);
  if (out.size() < 10) return out;
  if (out[4] == ':' && out[7] == ':') out[4] = out[7] = '-';
  if (out.size() > 10 && out[10] == 'T') out[10] = ' ';
  return out;
}

// XMP's "DDD,MM,SSk" or "DDD,MM.mmk" (k one of N, S, E, W) as "56.155995 N"; other text as it is.
std::string as_coordinate(const std::string& text) {
  if (text.size() < 4) return text;
  const char direction = text.back();
  if (direction != 'N' && direction != 'S' && direction != 'E' && direction != 'W') return text;
  double degrees = 0, scale = 1;
  std::size_t at = 0;
  // The text is read as up to three comma-separated parts, divided in turn by 1, 60 and 3600; the
  // last part ends before the letter. "56,9,21.582N" gives 56 + 9/60 + 21.582/3600 = 56.155995,
  // and "56,9.3597N" gives the same.
  for (int part = 0; part < 3 && at < text.size() - 1; ++part, scale *= 60) {
    const std::size_t end = std::min(text.find(',', at), text.size() - 1);
    const std::string number = text.substr(at, end - at);
    char* stop = nullptr;
    const double value = std::strtod(number.c_str(), &stop);
    // Each part must parse to its end and lie in [0, 1000); a NaN fails the comparison.
    if (number.empty() || stop != number.c_str() + number.size() || !(value >= 0 && value < 1000)) return text;
    degrees += value / scale;
    at = end + 1;
  }
  // Text left over after three parts, or more than 180 degrees, keeps the original.
  if (at < text.size() - 1 || !(degrees <= 180)) return text;
  char out[48];
  std::snprintf(out, sizeof out, "%.6f %c", degrees, direction);
  return out;
}

// A rational "3500/100" as "35 m".
std::string as_altitude(const std::string& text) {
  unsigned long long numerator = 0, denominator = 0;
  char rest = 0;
  // Exactly two numbers must match. A trailing character fills rest and makes the count 3, so
  // "35/1m" stays as written. "3500/100" becomes "35 m", since %.0f rounds the quotient to whole
  // metres.
  if (std::sscanf(text.c_str(), "%llu/%llu%c", &numerator, &denominator, &rest) != 2 || denominator == 0) return text;
  char out[48];
  std::snprintf(out, sizeof out, "%.0f m", static_cast<double>(numerator) / static_cast<double>(denominator));
  return out;
}

std::string shaped(const Property& p, std::string value) {
  switch (p.shape) {
    case Shape::Time: return as_time(value);
    case Shape::Coordinate: return as_coordinate(value);
    case Shape::Altitude: return as_altitude(value);
    default: return value;
  }
}

void add(PersonalFields& fields, const Property& p, std::string value) {
  // The value is tidied before shaping, so the shapers see no padding or surrounding blanks; a
  // blank value adds nothing.
  if (auto tidied = tidy(std::move(value))) add_field(fields, p.key, p.label, shaped(p, std::move(*tidied)));
}

std::string decoded(std::string_view text) {
  std::string out;
  append_decoded(out, text, kMaxCommentBytes);
  return out;
}

// Names end at whitespace, '>', '/' or '='; quotes and all other characters count as part of a
// name.
bool name_char(char c) { return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '>' && c != '/' && c != '='; }
bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

struct Attribute {
  std::string_view name;
  std::string_view value;  // as written, entities undecoded
};

struct Tag {
  std::string_view name;
  std::vector<Attribute> attributes;
  bool empty = false;  // "/>"
};

// The start tag from just after its '<' to its '>'; nothing when it is not well formed.
std::optional<Tag> read_tag(std::string_view s, std::size_t& i) {
  Tag tag;
  const std::size_t start = i;
  while (i < s.size() && name_char(s[i])) ++i;
  tag.name = s.substr(start, i - start);
  if (tag.name.empty()) return std::nullopt;
  // Attributes are read until '>' or "/>". Each one needs a quoted value that runs to the next
  // matching quote, so a '>' inside a value does not end the tag.
  while (true) {
    while (i < s.size() && space(s[i])) ++i;
    if (i >= s.size()) return std::nullopt;
    if (s[i] == '>') {
      ++i;
      return tag;
    }
    if (s[i] == '/') {
      if (i + 1 >= s.size() || s[i + 1] != '>') return std::nullopt;
      i += 2;
      tag.empty = true;
      return tag;
    }
    const std::size_t name_start = i;
    while (i < s.size() && name_char(s[i])) ++i;
    const std::string_view name = s.substr(name_start, i - name_start);
    while (i < s.size() && space(s[i])) ++i;
    if (name.empty() || i >= s.size() || s[i] != '=') return std::nullopt;
    ++i;
    while (i < s.size() && space(s[i])) ++i;
    if (i >= s.size() || (s[i] != '"' && s[i] != '\'')) return std::nullopt;
    const char quote = s[i++];
    const std::size_t end = s.find(quote, i);
    if (end == std::string_view::npos) return std::nullopt;
    tag.attributes.push_back({name, s.substr(i, end - i)});
    i = end + 1;
  }
}

// Holds the state for one packet. stack_ and bindings_ track the open elements. current_ and its
// buffers gather the single property being read, and elements nested inside it are not looked up
// as properties.
class Reader {
 public:
  explicit Reader(PersonalFields& fields) : fields_(fields) {}

  void read(std::string_view s) {
    std::size_t i = 0;
    // An unterminated comment, CDATA section or declaration, a malformed tag, or an element past
    // kMaxXmpDepth ends reading. Fields added so far stay.
    while (i < s.size()) {
      if (s[i] != '<') {
        const std::size_t end = std::min(s.find('<', i), s.size());
        text(s.substr(i, end - i), true);
        i = end;
      } else if (s.substr(i, 4) == "<!--") {
        if (!skip_to(s, i, "-->")) return;
      } else if (s.substr(i, 9) == "<![CDATA[") {
        const std::size_t end = s.find("]]>", i + 9);
        if (end == std::string_view::npos) return;
        text(s.substr(i + 9, end - i - 9), false);
        i = end + 3;
      } else if (s.substr(i, 2) == "<?") {
        if (!skip_to(s, i, "?>")) return;
      } else if (s.substr(i, 2) == "<!") {
        if (!skip_to(s, i, ">")) return;
      } else if (s.substr(i, 2) == "</") {
        // The end tag's name is not checked; it closes whatever element is on top of the stack.
        if (!skip_to(s, i, ">")) return;
        close();
      } else {
        ++i;
        auto tag = read_tag(s, i);
        if (!tag || !open(*tag)) return;
        if (tag->empty) close();
      }
    }
  }

 private:
  struct Open {
    std::size_t bindings;  // the namespace bindings this element added
    bool li = false;
  };
  struct Binding {
    std::string_view prefix;
    std::string_view uri;
  };

  static bool skip_to(std::string_view s, std::size_t& i, std::string_view end) {
    const std::size_t at = s.find(end, i);
    if (at == std::string_view::npos) return false;
    i = at + end.size();
    return true;
  }

  // The namespace URI and local part of a qualified name; elements take the default namespace
  // when they have no prefix, attributes none.
  std::pair<std::string_view, std::string_view> resolve(std::string_view qname, bool element) const {
    const std::size_t colon = qname.find(':');
    const std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
    const std::string_view local = colon == std::string_view::npos ? qname : qname.substr(colon + 1);
    // A prefix that no binding declares gives an empty URI, which matches no property.
    if (prefix.empty() && !element) return {{}, local};
    // Searching from the newest binding lets an inner declaration hide an outer one with the same
    // prefix.
    for (auto b = bindings_.rbegin(); b != bindings_.rend(); ++b)
      if (b->prefix == prefix) return {b->uri, local};
    return {{}, local};
  }

  bool open(const Tag& tag) {
    if (stack_.size() >= kMaxXmpDepth) return false;
    std::size_t added = 0;
    for (const auto& a : tag.attributes) {
      // Bindings are pushed before the element's own name is resolved, so a declaration applies to
      // the element that carries it.
      if (a.name == "xmlns") bindings_.push_back({{}, a.value}), ++added;
      else if (a.name.starts_with("xmlns:")) bindings_.push_back({a.name.substr(6), a.value}), ++added;
    }
    const auto [ns, local] = resolve(tag.name, true);
    const bool li = ns == kRdf && local == "li";
    stack_.push_back({added, li});

    // While a property is being gathered, nested elements only mark list items and rdf:Alt. Their
    // names and attributes are not matched against kProperties.
    if (current_) {
      if (li) {
        item_.clear();
        item_is_default_ = false;
        // An item in the language x-default is the one an rdf:Alt shows.
        for (const auto& a : tag.attributes)
          if (a.name == "xml:lang" && a.value == "x-default") item_is_default_ = true;
      }
      if (ns == kRdf && local == "Alt") alternatives_ = true;
      return true;
    }
    // Properties written as attributes, of rdf:Description or any other element.
    for (const auto& a : tag.attributes) {
      const auto [attribute_ns, attribute_local] = resolve(a.name, false);
      if (const Property* p = find_property(attribute_ns, attribute_local)) add(fields_, *p, decoded(a.value));
    }
    // depth_ is this element's index in stack_. Once this element is popped, close sees
    // stack_.size() equal to depth_.
    if (const Property* p = find_property(ns, local)) {
      current_ = p;
      depth_ = stack_.size() - 1;
      direct_.clear();
      items_.clear();
      default_item_.reset();
      alternatives_ = false;
    }
    return true;
  }

  void close() {
    if (stack_.empty()) return;
    const Open top = stack_.back();
    stack_.pop_back();
    bindings_.resize(bindings_.size() - top.bindings);
    if (!current_) return;
    // An rdf:li below the property ends one item. Empty items are skipped, and the index of the
    // first non-empty x-default item is remembered.
    if (top.li && stack_.size() > depth_) {
      if (auto item = tidy(std::move(item_))) {
        if (item_is_default_ && !default_item_) default_item_ = items_.size();
        items_.push_back(std::move(*item));
      }
      // item_ has been moved from, so it is cleared before the next item.
      item_.clear();
      return;
    }
    // Elements between the property and its items, such as rdf:Bag, close here without giving a
    // value.
    if (stack_.size() != depth_) return;
    std::string value;
    // Without items, the text directly inside the element is the value. dc:subject with items "a"
    // and "b" gives "a, b". An rdf:Alt with en-US "Hi" followed by x-default "Hello" gives
    // "Hello".
    if (items_.empty()) {
      value = std::move(direct_);
    } else if (alternatives_) {
      value = std::move(items_[default_item_.value_or(0)]);
    } else {
      for (auto& item : items_) {
        if (value.size() >= kMaxCommentBytes) break;
        if (!value.empty()) value += ", ";
        value += item;
      }
    }
    add(fields_, *current_, std::move(value));
    current_ = nullptr;
  }

  void text(std::string_view raw, bool entities) {
    // Text outside any property is ignored.
    if (!current_) return;
    // Inside a list, text belongs to the item under way; text between items is layout.
    const bool in_item = !stack_.empty() && stack_.back().li;
    std::string& into = in_item ? item_ : direct_;
    // Both paths stop at kMaxCommentBytes; raw CDATA is cut so that the buffer never grows past
    // it.
    if (entities) append_decoded(into, raw, kMaxCommentBytes);
    else into.append(raw.substr(0, kMaxCommentBytes - std::min(into.size(), kMaxCommentBytes)));
  }

  PersonalFields& fields_;
  std::vector<Open> stack_;
  std::vector<Binding> bindings_;
  // The property whose value is being gathered, and the depth of its element.
  const Property* current_ = nullptr;
  std::size_t depth_ = 0;
  std::string direct_;
  std::string item_;
  bool item_is_default_ = false;
  std::vector<std::string> items_;
  std::optional<std::size_t> default_item_;
  bool alternatives_ = false;
};

}  // namespace

// A new Reader is made for each packet, so no open elements or partial property carry over between
// packets; fields go into the list that is passed in.
void read_xmp_fields(std::string_view packet, PersonalFields& fields) { Reader(fields).read(packet); }

}  // namespace vantorel::metadata::detail

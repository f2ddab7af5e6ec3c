#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/emf/ByteView.h"
#include "platform/emf/RecordWalker.h"

namespace emf {

// The private comment record that the printing side writes into pages and the reading
// side rebuilds from (little-endian, an EMR_GDICOMMENT):
//   0 type 70 | 4 record size = 28 + payload | 8 comment size = 16 + payload |
//   12 magic | 16 u16 version 4 | 18 u16 kind | 20 first value | 24 second value | 28 payload
namespace comment {
constexpr uint32_t MAGIC = 0x56454C4D;
constexpr uint16_t VERSION = 4;
constexpr uint32_t HEAD_SIZE = 28;
} // namespace comment

enum class CommentKind : uint16_t {
    CachedRecord = 0,     // first: page, second: record number of the first occurrence; payload: prefix
    EscapedRecord = 1,    // payload: a private record found in the input, whole
    PageCheck = 2,        // first: check word, second: byte count
    FontReference = 3,    // first/second: the kind-4 record; payload: the font record
    EmbeddedFont = 4,     // first/second: its own page and record number; payload: font record + font file
    PassThrough = 5,      // both 0
    ReferencedPages = 6,  // first: count n; payload: n page numbers ascending, then 0
};

struct CustomComment {
    uint16_t kind = 0;    // as written; kinds above 6 are kept for the caller to refuse
    uint32_t first = 0;
    uint32_t second = 0;
    ByteView payload;     // inside the record it was read from
};

// True when `record` is a private comment: type 70, at least 28 bytes, the magic at 12.
bool isCustomComment(const Record& record);

// Reads a private comment. Returns nothing for a record that is not one. The payload is
// everything after the 28-byte head up to the record's own size.
std::optional<CustomComment> readCustomComment(const Record& record);

// Builds a private comment record; the payload is padded with zeros to a multiple of
// four (record sizes must be).
std::string writeCustomComment(CommentKind kind, uint32_t first, uint32_t second, ByteView payload = {});

// Kind 3 and 4 payloads: the font-creation record (an EMR_EXTCREATEFONTINDIRECTW with
// bit 0x80 set in its clip precision) and, for kind 4, the font file after it.
struct FontPayload {
    Record fontRecord;
    ByteView fontFile;
};
// Throws EmfError when the payload does not start with a whole font-creation record.
FontPayload readFontPayload(const CustomComment& c);

// Kind 6: the page numbers. Throws EmfError when the count does not fit the payload, the
// list is not ascending or the closing 0 is missing.
std::vector<uint32_t> readReferencedPages(const CustomComment& c);
std::string writeReferencedPages(const std::vector<uint32_t>& pages);

// Kind 0: the size of the record that the reference stands for (from its prefix).
// Throws EmfError when the prefix is shorter than a record head or the size is invalid.
uint32_t replacedRecordSize(const CustomComment& c);

// The clip-precision bit that marks a font record as carried by a private comment.
constexpr uint8_t EMBEDDED_FONT_CLIP_BIT = 0x80;
// Offset of the clip precision in a font-creation record.
constexpr size_t FONT_CLIP_PRECISION_OFFSET = 37;

} // namespace emf

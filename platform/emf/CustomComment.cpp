/*
 * Recognises, reads and builds the private comment records. A record goes through
 * readCustomComment first, which only splits the head from the payload; the function for its kind
 * then checks the payload and throws EmfError if it does not hold together. Payloads, font records
 * and font files are views into the record's own bytes, so those bytes must outlive them. In the
 * other direction writeCustomComment lays out the head for all kinds, and the page list is built
 * on top of it.
 */
#include "platform/emf/CustomComment.h"

#include "platform/emf/LogFont.h"
#include "platform/emf/RecordTypes.h"

namespace emf {

bool isCustomComment(const Record& record)
{
    // The size is tested before the magic is read, so a short comment record gives false instead
    // of an EmfError from u32.
    return record.type == rec::GDICOMMENT && record.size() >= comment::HEAD_SIZE &&
           record.bytes.u32(12) == comment::MAGIC;
}

std::optional<CustomComment> readCustomComment(const Record& record)
{
    if (!isCustomComment(record))
        return std::nullopt;
    const ByteView v = record.bytes;
    CustomComment c;
    c.kind = v.u16(18);
    c.first = v.u32(20);
    c.second = v.u32(24);
    c.payload = v.from(comment::HEAD_SIZE);
    return c;
}

std::string writeCustomComment(CommentKind kind, uint32_t first, uint32_t second, ByteView payload)
{
    // Rounds up to a multiple of four: 5 bytes become (5 + 3) / 4 * 4 = 8. The true length is not
    // stored, so a reader gets the 8 bytes back, zeros included.
    const size_t padded = (payload.size() + 3) / 4 * 4;
    if (padded > UINT32_MAX - comment::HEAD_SIZE)
        throw EmfError("private comment payload of " + std::to_string(payload.size()) + " bytes is too large");
    std::string out;
    out.reserve(comment::HEAD_SIZE + padded);
    putU32(out, rec::GDICOMMENT);
    putU32(out, static_cast<uint32_t>(comment::HEAD_SIZE + padded));
    // Counts from the magic onwards, 12 bytes less than the record size: a 5-byte payload gives 36
    // above and 24 here.
    putU32(out, static_cast<uint32_t>(16 + padded));
    putU32(out, comment::MAGIC);
    putU16(out, comment::VERSION);
    putU16(out, static_cast<uint16_t>(kind));
    putU32(out, first);
    putU32(out, second);
    out.append(reinterpret_cast<const char*>(payload.data()), payload.size());
    out.append(padded - payload.size(), '\0');
    return out;
}

FontPayload readFontPayload(const CustomComment& c)
{
    if (c.kind != static_cast<uint16_t>(CommentKind::FontReference) &&
        c.kind != static_cast<uint16_t>(CommentKind::EmbeddedFont))
        throw EmfError("private comment of kind " + std::to_string(c.kind) + " carries no font");
    const ByteView p = c.payload;
    // Eight bytes are needed before the type and size words can be read.
    if (p.size() < 8 || p.u32(0) != rec::EXTCREATEFONTINDIRECTW)
        throw EmfError("embedded font record is missing");
    const uint32_t size = p.u32(4);
    if (size < LOGFONT_OFFSET + LOGFONT_SIZE || size % 4 != 0 || size > p.size())
        throw EmfError("embedded font record has the invalid size " + std::to_string(size));
    FontPayload out;
    out.fontRecord.type = rec::EXTCREATEFONTINDIRECTW;
    out.fontRecord.bytes = p.sub(0, size);
    // The file is whatever follows the font record, including any padding zeros. A font reference
    // leaves it empty.
    out.fontFile = c.kind == static_cast<uint16_t>(CommentKind::EmbeddedFont) ? p.from(size) : ByteView{};
    return out;
}

std::vector<uint32_t> readReferencedPages(const CustomComment& c)
{
    if (c.kind != static_cast<uint16_t>(CommentKind::ReferencedPages))
        throw EmfError("private comment of kind " + std::to_string(c.kind) + " is not a page list");
    // Computed in 64 bits, since a count of 0xFFFFFFFF would wrap to 0 in 32. Checking it before
    // reserve also keeps a false count from asking for a huge block.
    const uint64_t needed = (static_cast<uint64_t>(c.first) + 1) * 4;
    if (needed > c.payload.size())
        throw EmfError("page list of " + std::to_string(c.first) + " pages does not fit its record");
    std::vector<uint32_t> pages;
    pages.reserve(c.first);
    for (uint32_t i = 0; i < c.first; ++i) {
        const uint32_t page = c.payload.u32(4 * static_cast<size_t>(i));
        // 0 is kept for the end mark, and repeated pages are refused too: 3, 3 fails like 3, 2.
        if (page == 0 || (!pages.empty() && page <= pages.back()))
            throw EmfError("page list is not ascending");
        pages.push_back(page);
    }
    if (c.payload.u32(4 * static_cast<size_t>(c.first)) != 0)
        throw EmfError("page list does not end with 0");
    return pages;
}

// The pages must already be ascending, without 0 or repeats, or readReferencedPages will refuse
// the record. Pages 2 and 5 give a 12-byte payload (2, 5, 0) and a first value of 2.
std::string writeReferencedPages(const std::vector<uint32_t>& pages)
{
    std::string payload;
    for (uint32_t p : pages)
        putU32(payload, p);
    putU32(payload, 0);
    return writeCustomComment(CommentKind::ReferencedPages, static_cast<uint32_t>(pages.size()), 0, ByteView(payload));
}

uint32_t replacedRecordSize(const CustomComment& c)
{
    if (c.payload.size() < RECORD_MIN_SIZE)
        throw EmfError("cached-record reference without a record head");
    const uint32_t size = c.payload.u32(4);
    // The payload is the opening part of the replaced record, so that record cannot be smaller
    // than it.
    if (size < c.payload.size() || size % 4 != 0)
        throw EmfError("cached-record reference names the invalid size " + std::to_string(size));
    return size;
}

} // namespace emf

/*
 * Replaces font-creation records with private records that carry the font file at its first use
 * and point back to that place afterwards. processRecord sorts by record type: font-creation
 * records pass the font list, then the embedded_ map, then prepareEmbedRec, while comments are
 * examined for a font the driver has already embedded. The map is kept from page to page, so a
 * reference may name an earlier page. Positions are read from the EmfCompressDC before the record
 * is played, because playing it advances the record number.
 */
#include "printer/common/compress/FontEmbedding.h"

#include <fstream>
#include <iterator>
#include <new>

#include "platform/emf/CustomComment.h"
#include "platform/emf/LogFont.h"
#include "platform/emf/RecordTypes.h"
#include "platform/fonts/EmbeddingRights.h"
#include "platform/fonts/FontLocator.h"
#include "platform/fonts/Sfnt.h"
#include "printer/common/PrinterLog.h"
#include "printer/platform/LastError.h"
#include "printer/platform/WideText.h"

namespace vlprn {
namespace {

// Offset and length (in UTF-16 units) of the full name after the LOGFONT.
constexpr size_t FULL_NAME_OFFSET = emf::LOGFONT_OFFSET + emf::LOGFONT_SIZE;
constexpr size_t FULL_NAME_UNITS = 64;

// The view borrows the string's memory, so the string must stay alive and unchanged while the view
// is in use.
emf::ByteView viewOf(const std::string& s)
{
    return emf::ByteView(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

// Stops at the first zero unit or after 64 units, so a name that fills the whole field needs no
// terminator. Callers check MIN_FONT_RECORD first.
std::u16string fullNameOf(emf::ByteView record)
{
    std::u16string name;
    for (size_t i = 0; i < FULL_NAME_UNITS; ++i) {
        const char16_t unit = record.u16(FULL_NAME_OFFSET + 2 * i);
        if (unit == 0)
            break;
        name.push_back(unit);
    }
    return name;
}

// The font record as carried by a private record: clip precision with the embedded bit.
std::string markedFontRecord(emf::ByteView record)
{
    std::string bytes(reinterpret_cast<const char*>(record.data()), record.size());
    bytes[emf::FONT_CLIP_PRECISION_OFFSET] =
        static_cast<char>(static_cast<uint8_t>(bytes[emf::FONT_CLIP_PRECISION_OFFSET]) | emf::EMBEDDED_FONT_CLIP_BIT);
    return bytes;
}

std::optional<std::string> readWholeFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad())
        return std::nullopt;
    return bytes;
}

} // namespace

std::optional<bool> FontEmbedding::processRecord(EmfCompressDC& dc, CEMFRecordCache& cache,
                                                 const emf::Record& record)
{
    if (record.type == emf::rec::EXTCREATEFONTINDIRECTW)
        return processFontRecord(dc, cache, record);
    if (record.type == emf::rec::GDICOMMENT)
        return processDriverFont(dc, record);
    return std::nullopt;
}

std::optional<bool> FontEmbedding::processFontRecord(EmfCompressDC& dc, CEMFRecordCache& cache,
                                                     const emf::Record& record)
{
    // Checked before anything is parsed, since the steps below read the LOGFONT and the full name
    // after it.
    if (record.size() < MIN_FONT_RECORD)
        return std::nullopt;
    const emf::LogFont font = emf::readFontRecord(record).font;
    if (font.face.empty())
        return std::nullopt;
    const int italic = font.italic ? 1 : 0;
    if (!init(font.face)) {
        printerTrace(u"FontEmbedding::processRecord font(%s) (w:%d i:%d) does not need embedding.", font.face,
                     font.weight, italic);
        return std::nullopt;
    }
    // Weight and italic are not part of the key; styles of one family are told apart by their full
    // names. Face "Sans" with full name "Sans Bold" gives "SansSans Bold".
    const std::u16string key = font.face + fullNameOf(record.bytes);
    const std::string marked = markedFontRecord(record.bytes);

    if (const auto it = embedded_.find(key); it != embedded_.end()) {
        const Position at = it->second;
        // Carries the page and record number of the embedding, not of this record, together with
        // this record's own marked font data.
        buffer_ = emf::writeCustomComment(emf::CommentKind::FontReference, at.page, at.record, viewOf(marked));
        // The cache is told only about other pages; a font embedded on the current page makes no
        // dependency between pages.
        if (at.page != dc.pageNumber())
            cache.addReferencedPage(at.page);
        printerTrace(u"FontEmbedding::processRecord font(%s) (w:%d i:%d) pN:%u, rN:%u is referenced.", font.face,
                     font.weight, italic, at.page, at.record);
        // The check takes the marked font record, neither the private record around it nor the
        // font file.
        return dc.playCustomEmfRecord(record, viewOf(buffer_), {viewOf(marked)});
    }

    const std::optional<std::string> file = prepareEmbedRec(font.face, font.weight, font.italic);
    // The refusal is not remembered, so the next record with this font goes through the lookup
    // again.
    if (!file)
        return std::nullopt;
    try {
        // The font record comes first and the file follows it directly.
        std::string payload = marked;
        payload += *file;
        buffer_ = emf::writeCustomComment(emf::CommentKind::EmbeddedFont, dc.pageNumber(), dc.recordNumber(),
                                          viewOf(payload));
    } catch (const std::exception&) {
        // Too large for a record, or no memory for it: the font stays out.
        printerLog(u"FontEmbedding::createFillEmbedRec GetFontData failed. GetLastError=%d",
                   static_cast<uint32_t>(prn::ERROR_NOT_ENOUGH_MEMORY));
        return std::nullopt;
    }
    // Must be taken before playCustomEmfRecord, which raises the record number; it has to equal
    // the position written into the comment above.
    const Position at{dc.pageNumber(), dc.recordNumber()};
    embedded_[key] = at;
    const bool written = dc.playCustomEmfRecord(record, viewOf(buffer_), {viewOf(marked)});
    printerTrace(u"FontEmbedding::processRecord font(%s) (w:%d i:%d) was embedded in pN:%u, rN:%u.", font.face,
                 font.weight, italic, at.page, at.record);
    return written;
}

std::optional<bool> FontEmbedding::processDriverFont(EmfCompressDC& dc, const emf::Record& record)
{
    const std::optional<emf::CustomComment> c = emf::readCustomComment(record);
    // Page and record both 0 mark a font whose position is still to be filled in, as record
    // numbers start at 1.
    if (!c || c->kind != static_cast<uint16_t>(emf::CommentKind::EmbeddedFont) || c->first != 0 || c->second != 0)
        return std::nullopt;
    emf::FontPayload payload;
    try {
        payload = emf::readFontPayload(*c);
    } catch (const emf::EmfError&) {
        // A payload that cannot be parsed leaves the record untaken, so the caller handles it like
        // any other comment.
        return std::nullopt;
    }
    if (payload.fontRecord.size() < MIN_FONT_RECORD)
        return std::nullopt;
    const emf::LogFont font = emf::readFontRecord(payload.fontRecord).font;
    const Position at{dc.pageNumber(), dc.recordNumber()};
    buffer_.assign(reinterpret_cast<const char*>(record.bytes.data()), record.bytes.size());
    // Fills in the position, low byte first: page 3, record 260 puts 03 00 00 00 at offset 20 and
    // 04 01 00 00 at 24. The rest of the comment stays as the driver wrote it.
    for (int i = 0; i < 4; ++i) {
        buffer_[20 + static_cast<size_t>(i)] = static_cast<char>(at.page >> (8 * i));
        buffer_[24 + static_cast<size_t>(i)] = static_cast<char>(at.record >> (8 * i));
    }
    // Later font-creation records with the same face and full name become references to this
    // place, if the font list lacks the face. An earlier entry under the same key is replaced.
    embedded_[font.face + fullNameOf(payload.fontRecord.bytes)] = at;
    // The check takes the font record just as the payload holds it; unlike in processFontRecord,
    // the embedded bit is not set here.
    const bool written = dc.playCustomEmfRecord(record, viewOf(buffer_), {payload.fontRecord.bytes});
    printerTrace(u"FontEmbedding::processRecord font(%s) was embedded from the driver. Record fixed.", font.face);
    return written;
}

// Finds the file, reads it whole and only then tests the licence, because the embedding rights are
// read from the file itself. Each refusal is logged and returns nothing, which leaves the font
// record to the caller.
std::optional<std::string> FontEmbedding::prepareEmbedRec(const std::u16string& face, int32_t weight, bool italic)
{
    // fontconfig answers only for an installed face of that family: a stand-in face would
    // be a different font under the requested name.
    const std::optional<fonts::FontLocation> location = fonts::findFont(prn::toUtf8(face), weight, italic);
    if (!location) {
        printerLog(u"FontEmbedding::checkSelectedFontName failed. Font in DC:%s, Font requested:%ls, GLE=%d", u"",
                   face, static_cast<uint32_t>(prn::ERROR_FILE_NOT_FOUND));
        return std::nullopt;
    }
    std::optional<std::string> file;
    try {
        file = readWholeFile(location->path);
    } catch (const std::bad_alloc&) {
        // Treated like an unreadable file by the test below.
        file.reset();
    }
    if (!file || file->empty()) {
        printerLog(u"FontEmbedding::createFillEmbedRec GetFontData failed. GetLastError=%d",
                   static_cast<uint32_t>(prn::ERROR_INVALID_DATA));
        return std::nullopt;
    }
    // A collection ("ttcf") goes whole, as a single font file does; its face index picks
    // the face whose licence is read.
    try {
        const fonts::Sfnt sfnt(emf::ByteView(*file), location->faceIndex);
        const std::optional<uint16_t> fsType = fonts::embeddingType(sfnt);
        // A font that states no embedding type is accepted; only a type that is present and
        // restricted stops it.
        if (fsType && fonts::embeddingRestricted(*fsType)) {
            printerLog(u"FontEmbedding::prepareEmbedRec Font (%s) is not embeddable! API Ret:%u GLE=%d", face, *fsType,
                       0);
            return std::nullopt;
        }
    } catch (const std::exception&) {  // not an sfnt, or its directory is damaged
        printerLog(u"FontEmbedding::prepareEmbedRec Font (%s) is not embeddable! API Ret:%u GLE=%d", face, 0,
                   static_cast<uint32_t>(prn::ERROR_INVALID_DATA));
        return std::nullopt;
    }
    return file;
}

} // namespace vlprn

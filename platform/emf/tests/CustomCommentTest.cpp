// The private comment record: what the printing side writes must read back field for field,
// and damaged kind-specific payloads must be refused rather than half read.
#include <gtest/gtest.h>

#include "platform/emf/CustomComment.h"
#include "platform/emf/LogFont.h"
#include "platform/emf/PageCheck.h"
#include "platform/emf/RecordTypes.h"
#include "platform/emf/tests/RawPage.h"

namespace {

using namespace emftest;
using emf::CommentKind;

// Expects `bytes` to hold exactly one record. The checks do not stop the test, so a record is
// returned even after one has failed.
emf::Record onlyRecord(const std::string& bytes)
{
    emf::RecordWalker walker{emf::ByteView(bytes)};
    emf::Record r;
    EXPECT_TRUE(walker.next(r));
    emf::Record extra;
    EXPECT_FALSE(walker.next(extra));
    return r;
}

// Builds a font creation record: type and size, an object index (7), then the font description
// with height -40 and weight 400. The bytes not set here are zero, which also ends the one-letter
// face name.
std::string fontRecord(uint8_t clipPrecision)
{
    std::string body = u32s({7, static_cast<uint32_t>(-40), 0, 0, 0, 400, 0});
    body.resize(4 + emf::LOGFONT_SIZE, '\0');
    // The 4 skips the object index, so 25 and 28 are offsets within the font description itself.
    body[4 + 25] = static_cast<char>(clipPrecision);
    body[4 + 28] = 'F';
    std::string out = u32s({emf::rec::EXTCREATEFONTINDIRECTW, static_cast<uint32_t>(8 + body.size())});
    return out + body;
}

TEST(CustomComment, EveryKindRoundTrips)
{
    // The first 80 bytes of a record that gives its own size as 4096; replacedRecordSize has to
    // return that figure further down, not the prefix's length.
    const std::string prefix = u32s({emf::rec::STRETCHDIBITS, 4096}) + std::string(72, '\x01');
    const std::string font = fontRecord(emf::EMBEDDED_FONT_CLIP_BIT);
    // The length is passed explicitly because the literal starts with a zero byte, which would
    // otherwise end the string at once.
    const std::string fontWithFile = font + std::string("\x00\x01\x00\x00sfnt", 8);
    // A complete small record: its size word 0x1C is 28, the 8 bytes of head plus 20 of body.
    const std::string inner = std::string("\x46\x00\x00\x00\x1c\x00\x00\x00", 8) + std::string(20, '\x02');
    struct Case {
        CommentKind kind;
        uint32_t first, second;
        std::string payload;
    };
    const std::vector<Case> cases = {
        {CommentKind::CachedRecord, 1, 3, prefix},       {CommentKind::EscapedRecord, 0, 0, inner},
        {CommentKind::PageCheck, 0xA5A5F00F, 123456, ""}, {CommentKind::FontReference, 2, 5, font},
        {CommentKind::EmbeddedFont, 2, 5, fontWithFile},   {CommentKind::PassThrough, 0, 0, ""},
        {CommentKind::ReferencedPages, 2, 0, u32s({1, 4, 0})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.kind));
        const std::string bytes = emf::writeCustomComment(c.kind, c.first, c.second, emf::ByteView(c.payload));
        ASSERT_EQ(bytes.size() % 4, 0u);
        // Payloads are rounded up to whole 32-bit words: 80 bytes stay 80, while 5 would take 8.
        EXPECT_EQ(bytes.size(), emf::comment::HEAD_SIZE + (c.payload.size() + 3) / 4 * 4);
        const emf::Record r = onlyRecord(bytes);
        // The comment size leaves out the three words before the data: record type, record size
        // and the comment size itself.
        EXPECT_EQ(emf::ByteView(bytes).u32(8), bytes.size() - 12);  // comment size
        EXPECT_EQ(emf::ByteView(bytes).u16(16), emf::comment::VERSION);
        const std::optional<emf::CustomComment> read = emf::readCustomComment(r);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->kind, static_cast<uint16_t>(c.kind));
        EXPECT_EQ(read->first, c.first);
        EXPECT_EQ(read->second, c.second);
        const std::string payload(reinterpret_cast<const char*>(read->payload.data()), read->payload.size());
        // The payload reads back with any padding still attached, so only its first part is
        // compared and the rest must be zeros.
        EXPECT_EQ(payload.substr(0, c.payload.size()), c.payload);
        EXPECT_EQ(payload.find_first_not_of('\0', c.payload.size()), std::string::npos);  // zero padding
    }

    const emf::CustomComment embedded = *emf::readCustomComment(
        onlyRecord(emf::writeCustomComment(CommentKind::EmbeddedFont, 1, 1, emf::ByteView(fontWithFile))));
    const emf::FontPayload split = emf::readFontPayload(embedded);
    // The font file follows the font record without a gap, so the split has to fall exactly at the
    // record's end.
    EXPECT_EQ(split.fontRecord.size(), font.size());
    EXPECT_EQ(emf::readFontRecord(split.fontRecord).font.clipPrecision & emf::EMBEDDED_FONT_CLIP_BIT,
              emf::EMBEDDED_FONT_CLIP_BIT);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(split.fontFile.data()), 8), std::string("\x00\x01\x00\x00sfnt", 8));

    const emf::CustomComment reference = *emf::readCustomComment(
        onlyRecord(emf::writeCustomComment(CommentKind::CachedRecord, 1, 3, emf::ByteView(prefix))));
    EXPECT_EQ(emf::replacedRecordSize(reference), 4096u);

    const std::vector<uint32_t> pages = {1, 2, 9};
    EXPECT_EQ(emf::readReferencedPages(*emf::readCustomComment(onlyRecord(emf::writeReferencedPages(pages)))), pages);
}

TEST(CustomComment, OnlyTypeSizeAndMagicMakeARecordPrivate)
{
    std::string bytes = emf::writeCustomComment(CommentKind::PassThrough, 0, 0);
    EXPECT_TRUE(emf::readCustomComment(onlyRecord(bytes)));
    std::string other = bytes;
    // Byte 12 is the first of the magic, after three 32-bit words; one changed bit must be enough
    // to disown the record.
    other[12] ^= 1;  // an ordinary comment of another writer
    EXPECT_FALSE(emf::readCustomComment(onlyRecord(other)));
    // The magic is right here, but 12 bytes of comment data are too few for the private head.
    const std::string shortComment = u32s({emf::rec::GDICOMMENT, 24, 12, emf::comment::MAGIC, 4, 0});
    EXPECT_FALSE(emf::readCustomComment(onlyRecord(shortComment)));
}

TEST(CustomComment, DamagedPayloadsAreRefused)
{
    auto comment = [](CommentKind kind, uint32_t first, const std::string& payload) {
        // Static, so that the bytes outlive the lambda's return. The next call replaces them, so
        // each result is used at once.
        static std::string keep;
        keep = emf::writeCustomComment(kind, first, 0, emf::ByteView(payload));
        return *emf::readCustomComment(onlyRecord(keep));
    };
    // `first` is the number of pages, and a zero word must follow them. Three pages are claimed
    // here, but the payload has room for only two and the zero.
    EXPECT_THROW(emf::readReferencedPages(comment(CommentKind::ReferencedPages, 3, u32s({1, 2, 0}))), emf::EmfError);
    // Adding one for the closing zero would wrap this count to 0 in 32 bits, and a size test made
    // that way would pass.
    EXPECT_THROW(emf::readReferencedPages(comment(CommentKind::ReferencedPages, 0xFFFFFFFF, u32s({1, 0}))),
                 emf::EmfError);
    // Page numbers out of ascending order are refused, and on the next line a list closed by 7
    // instead of 0.
    EXPECT_THROW(emf::readReferencedPages(comment(CommentKind::ReferencedPages, 2, u32s({4, 2, 0}))), emf::EmfError);
    EXPECT_THROW(emf::readReferencedPages(comment(CommentKind::ReferencedPages, 2, u32s({1, 2, 7}))), emf::EmfError);
    // The font record claims 400 bytes in a payload of 8; the next case has a fitting size but the
    // wrong record type.
    EXPECT_THROW(emf::readFontPayload(comment(CommentKind::FontReference, 0, u32s({emf::rec::EXTCREATEFONTINDIRECTW, 400}))),
                 emf::EmfError);
    EXPECT_THROW(emf::readFontPayload(comment(CommentKind::FontReference, 0, u32s({emf::rec::EXTTEXTOUTW, 8}))),
                 emf::EmfError);
    EXPECT_THROW(emf::readFontPayload(comment(CommentKind::PageCheck, 0, "")), emf::EmfError);
    // The payload ends before the size word. In the case after it the size is there, but 8 is less
    // than the 16 bytes of prefix supplied.
    EXPECT_THROW(emf::replacedRecordSize(comment(CommentKind::CachedRecord, 0, u32s({81}))), emf::EmfError);
    EXPECT_THROW(emf::replacedRecordSize(comment(CommentKind::CachedRecord, 0, u32s({81, 8, 0, 0}))), emf::EmfError);
}

TEST(PageCheck, WordIsTheXorOfLittleEndianWordsWhateverTheFeedSplit)
{
    const std::string stream = "\x01\x02\x03\x04\x10\x20\x30\x40\xAA\xBB\xCC";
    emf::PageCheck whole;
    whole.feed(emf::ByteView(stream));
    // The last three bytes form a word whose missing top byte counts as zero.
    EXPECT_EQ(whole.word(), 0x04030201u ^ 0x40302010u ^ 0x00CCBBAAu);
    EXPECT_EQ(whole.count(), 11u);
    // Tries every pair of cuts, empty pieces included, so a word begun in one feed has to be
    // completed by a later one.
    for (size_t cut1 = 0; cut1 <= stream.size(); ++cut1) {
        for (size_t cut2 = cut1; cut2 <= stream.size(); ++cut2) {
            emf::PageCheck parts;
            parts.feed(emf::ByteView(stream).sub(0, cut1));
            parts.feed(emf::ByteView(stream).sub(cut1, cut2 - cut1));
            parts.feed(emf::ByteView(stream).from(cut2));
            ASSERT_EQ(parts.word(), whole.word()) << cut1 << "/" << cut2;
        }
    }
    // Zero padding counts as bytes and shifts what follows.
    emf::PageCheck padded;
    // The two zeros complete the first word, so 0x10 starts the second. If they were not counted,
    // 0x10 would land in the third byte of the first word.
    padded.feed(emf::ByteView(stream).sub(0, 2));
    padded.feedZeros(2);
    padded.feed(emf::ByteView(stream).sub(4, 4));
    EXPECT_EQ(padded.word(), 0x00000201u ^ 0x40302010u);
    EXPECT_EQ(padded.count(), 8u);
}

} // namespace

/*
 * Puts together EMF pages byte by byte for tests, each in two forms: the page as captured and the
 * page as stored. Apart from the custom comments, records go through record(), which puts type and
 * total size before a body. The item functions pair a captured record with its stored form, and
 * makePage() joins those pairs between a header and an end record. It then closes the stored form
 * with a check over the captured bytes.
 */
#include "outside/libVLMeta/page/tests/StoredPageBuilder.h"

#include "platform/emf/ByteView.h"
#include "platform/emf/PageCheck.h"
#include "platform/emf/RecordTypes.h"

namespace pagetest {

using emf::ByteView;
using emf::CommentKind;
using emf::putU32;


using emf::ByteView;
using emf::CommentKind;
using emf::putU32;

std::string u32s(std::initializer_list<uint32_t> values)
{
    std::string out;
    for (uint32_t v : values)
        putU32(out, v);
    return out;
}

std::string record(uint32_t type, const std::string& body)
{
    // The size includes the eight bytes of type and size: the 4-byte body of textColour() gives
    // 12. Nothing is padded here, so a body should come with a length divisible by four.
    return u32s({type, static_cast<uint32_t>(8 + body.size())}) + body;
}

std::string header(uint32_t records)
{
    return record(emf::rec::HEADER, u32s({0, 0, 2479, 3507, 0, 0, 21000, 29700, emf::HEADER_SIGNATURE, 0x10000,
                                          0x1234, records, 0, 0, 0, 0, 2480, 3508, 210, 297, 0, 0, 0, 210000,
                                          297000}));
}

std::string textColour(uint32_t colour) { return record(emf::rec::SETTEXTCOLOR, u32s({colour})); }

std::string logo(int32_t x, int32_t y, uint8_t shade)
{
    // Offsets count from the start of the record: 8 bytes of type and size plus these 18 values
    // make 80, the 40-byte bitmap header ends at 120, and 4 x 4 pixels of 32 bits fill the last
    // 64.
    std::string body = u32s({0, 0, 100, 100, static_cast<uint32_t>(x), static_cast<uint32_t>(y), 0, 0, 4, 4, 80, 40,
                             120, 64, 0, 0xCC0020, 40, 40});
    body += u32s({40, 4, 4, 0x00200001, 0, 64, 0, 0, 0, 0});
    body += std::string(64, static_cast<char>(shade));
    return record(emf::rec::STRETCHDIBITS, body);
}

std::string escape(uint32_t code, const std::string& data)
{
    return record(emf::rec::EXTESCAPE, u32s({code, static_cast<uint32_t>(data.size())}) + data);
}

std::string font(const std::u16string& face)
{
    std::string body = u32s({1, static_cast<uint32_t>(-40), 0, 0, 0, 400});
    body += std::string{0, 0, 0, 0, 0, static_cast<char>(emf::EMBEDDED_FONT_CLIP_BIT), 0, 0};
    std::u16string padded = face;
    // The face field is exactly 32 UTF-16 units: a shorter name is filled with zeros, a longer one
    // is cut.
    padded.resize(32, u'\0');
    for (char16_t c : padded) {
        body.push_back(static_cast<char>(c & 0xFF));
        body.push_back(static_cast<char>(c >> 8));
    }
    return record(emf::rec::EXTCREATEFONTINDIRECTW, body);
}

std::string comment(CommentKind kind, uint32_t first, uint32_t second, const std::string& payload)
{
    return emf::writeCustomComment(kind, first, second, ByteView(payload));
}

Item plain(const std::string& r) { return {r, r}; }
Item cached(const std::string& r, uint32_t page, uint32_t number, size_t prefix)
{
    return {r, comment(CommentKind::CachedRecord, page, number, r.substr(0, prefix))};
}
Item wrapped(const std::string& r) { return {r, comment(CommentKind::EscapedRecord, 0, 0, r)}; }
Item embedded(const std::string& fontRecord, const std::string& file, uint32_t page, uint32_t number)
{
    return {fontRecord, comment(CommentKind::EmbeddedFont, page, number, fontRecord + file)};
}
Item fontReference(const std::string& fontRecord, uint32_t page, uint32_t number)
{
    return {fontRecord, comment(CommentKind::FontReference, page, number, fontRecord)};
}

Page makePage(const std::vector<Item>& items)
{
    // Qualified because the local of the same name already hides the function in its own
    // initialiser.
    const std::string eof = pagetest::eof();
    // Header and end record count too: three items give 5 in the captured header and 6 in the
    // stored one. This holds only while each item's original is a single record.
    const auto records = static_cast<uint32_t>(items.size() + 2);
    Page page{header(records), header(records + 1)};
    for (const Item& item : items) {
        page.original += item.original;
        page.stored += item.stored;
    }
    page.original += eof;
    page.stored += eof;
    emf::PageCheck check;
    check.feed(ByteView(page.original));
    page.stored += comment(CommentKind::PageCheck, check.word(), check.count(), {});
    return page;
}

std::string eof() { return record(emf::rec::EOF_, u32s({0, 16, 20})); }

std::string selectObject(uint32_t handle) { return record(emf::rec::SELECTOBJECT, u32s({handle})); }

std::string textOut(int32_t x, int32_t y, const std::u16string& text, const std::vector<uint32_t>& dx)
{
    const uint32_t head = 8 + 16 + 12 + 20 + 4;
    // Rounded up to whole 32-bit words: three characters take 6 bytes and are padded to 8, so the
    // advances start at 60 + 8 = 68.
    const auto textBytes = static_cast<uint32_t>((text.size() * 2 + 3) / 4 * 4);
    std::string body = u32s({0, 0, 0, 0, 1, 0x3F800000, 0x3F800000});
    body += u32s({static_cast<uint32_t>(x), static_cast<uint32_t>(y), static_cast<uint32_t>(text.size()), head,
                  emf::eto::NO_RECT, dx.empty() ? 0 : head + textBytes});
    for (char16_t c : text)
        emf::putU16(body, c);
    body.append(textBytes - text.size() * 2, '\0');
    for (uint32_t advance : dx)
        putU32(body, advance);
    return record(emf::rec::EXTTEXTOUTW, body);
}

} // namespace pagetest

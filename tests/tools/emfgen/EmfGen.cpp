/*
 * Turns a JSON description of a page into an EMF file through libuemf. writePage parses the
 * description, writes the header record, passes the entries of "records" in order to addRecord,
 * and ends the file. addRecord picks a builder by the entry's "op"; the builder reads its settings
 * with the small typed readers and hands a finished record to Writer::append. The Writer is the
 * shared state: it holds the output, the handle table that created objects are entered in, and the
 * font selected last, so a font entry has to come before the text that is measured with it. Bad
 * input mostly ends in a GenError.
 */
#include "tests/tools/emfgen/EmfGen.h"

#include "tests/tools/emfgen/GlyphAdvances.h"

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <boost/json.hpp>

extern "C" {
#include <uemf.h>
#include <uemf_utf.h>
}

namespace emfgen {
namespace {

namespace json = boost::json;

// Owns one EMF writer and its handle table for the length of a page.
class Writer {
public:
    // The page buffer starts at 65536 bytes and grows in steps of 16384; the handle table starts
    // with 128 slots and grows by 128.
    explicit Writer(const std::string& path)
    {
        if (emf_start(path.c_str(), 1u << 16, 1u << 14, &track_) != 0)
            throw GenError("emfgen: cannot start " + path);
        if (emf_htable_create(128, 128, &handles_) != 0)
            throw GenError("emfgen: cannot create the handle table");
    }
    // Also runs when a record throws halfway through a page, so the buffers are released without
    // finish() having been reached.
    ~Writer()
    {
        if (handles_)
            emf_htable_free(&handles_);
        if (track_)
            emf_free(&track_);
    }
    // A copy would hold the same two pointers, and both destructors would free them.
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Takes over the record: the final 1 makes emf_append free it once it is copied into the page.
    // A record therefore has to come from malloc or calloc, as libuemf's own do and as addRaw and
    // addEscape arrange. The null check lets callers pass a libuemf result straight in.
    void append(char* record)
    {
        if (!record)
            throw GenError("emfgen: the record could not be built");
        if (emf_append(reinterpret_cast<U_ENHMETARECORD*>(record), track_, 1) != 0)
            throw GenError("emfgen: cannot append a record");
    }
    // To be called once, after the last record: the end-of-file record has to close the list
    // before emf_finish writes the page out.
    void finish()
    {
        append(U_EMREOF_set(0, nullptr, track_));
        if (emf_finish(track_, handles_) != 0)
            throw GenError("emfgen: cannot write the page");
    }
    // The object-creating calls of libuemf enter the new object here and give back its handle,
    // which selectobject_set then needs.
    EMFHANDLES* handles() { return handles_; }

    // The font selected last, whose glyphs text records advance by.
    FontChoice font;
    // The em height of the default 12-point font on the reference device.
    double point12 = 50;

private:
    // Both start as null, which is how the destructor tells what there is to free.
    EMFTRACK* track_ = nullptr;
    EMFHANDLES* handles_ = nullptr;
};

// Accepts the three ways Boost.JSON stores a number. A fraction is cut towards zero, so 2.9 gives
// 2 and -2.9 gives -2. A missing key gives the fallback, while a key with a value of another type
// throws, so a mistyped setting is not mistaken for an absent one.
int64_t integer(const json::object& o, const char* key, int64_t fallback)
{
    const json::value* v = o.if_contains(key);
    if (!v)
        return fallback;
    if (v->is_int64())
        return v->as_int64();
    if (v->is_uint64())
        return static_cast<int64_t>(v->as_uint64());
    if (v->is_double())
        return static_cast<int64_t>(v->as_double());
    throw GenError(std::string("emfgen: \"") + key + "\" is not a number");
}

// Keeps the low 32 bits of the value, so 4294967295 arrives as -1.
int32_t i32(const json::object& o, const char* key, int64_t fallback = 0)
{
    return static_cast<int32_t>(integer(o, key, fallback));
}

// Reads a bare value, such as an array element, where there is no key to name in the error and no
// fallback to use.
double number(const json::value& v)
{
    if (v.is_double())
        return v.as_double();
    if (v.is_int64())
        return static_cast<double>(v.as_int64());
    if (v.is_uint64())
        return static_cast<double>(v.as_uint64());
    throw GenError("emfgen: a number was expected");
}

// A missing key and an empty string look the same to the caller; addFont uses this to fall back to
// its default face for both.
std::string text(const json::object& o, const char* key)
{
    const json::value* v = o.if_contains(key);
    if (!v)
        return {};
    if (!v->is_string())
        throw GenError(std::string("emfgen: \"") + key + "\" is not a string");
    return std::string(v->as_string());
}

// Just a JSON true counts; a missing key, a 1 or the string "true" gives false without an error.
bool flag(const json::object& o, const char* key)
{
    const json::value* v = o.if_contains(key);
    return v && v->is_bool() && v->as_bool();
}

// A missing key gives an empty list, which addText takes as "no advances given" and box() rejects
// for its size.
std::vector<uint32_t> u32Array(const json::object& o, const char* key)
{
    std::vector<uint32_t> out;
    if (const json::value* v = o.if_contains(key)) {
        // Going through int64_t keeps negative numbers well defined: -5 becomes 4294967291, and
        // box() gets -5 back when it casts to int32_t.
        for (const json::value& e : v->as_array())
            out.push_back(static_cast<uint32_t>(static_cast<int64_t>(number(e))));
    }
    return out;
}

// The six numbers are in XFORM order: m11, m12, m21, m22, dx, dy. For example [2, 0, 0, 2, 10, 0]
// doubles the size and moves by 10 to the right.
U_XFORM xform(const json::object& o)
{
    const json::array& m = o.at("m").as_array();
    if (m.size() != 6)
        throw GenError("emfgen: \"m\" needs six numbers");
    return xform_set(static_cast<float>(number(m[0])), static_cast<float>(number(m[1])),
                     static_cast<float>(number(m[2])), static_cast<float>(number(m[3])),
                     static_cast<float>(number(m[4])), static_cast<float>(number(m[5])));
}

// Holds text converted by libuemf, which allocates with malloc, hence std::free as the deleter.
// The length counts 16-bit units, not bytes or characters: a character outside the basic plane
// counts as two.
struct Utf16 {
    std::unique_ptr<uint16_t, decltype(&std::free)> data{nullptr, &std::free};
    size_t length = 0;
};

Utf16 utf16(const std::string& s)
{
    Utf16 out;
    // The 0 sets no limit on the length, so the conversion runs to the terminating null.
    out.data.reset(U_Utf8ToUtf16le(s.c_str(), 0, &out.length));
    if (!out.data)
        throw GenError("emfgen: text is not UTF-8");
    return out;
}

// Creates a font, selects it and remembers it in the Writer. The record and the remembered
// FontChoice are filled from the same keys with the same defaults, and have to stay in step, or
// addText would space the characters for a different font than the page selects.
void addFont(Writer& w, const json::object& o)
{
    Utf16 face = utf16(text(o, "face").empty() ? std::string("DejaVu Sans") : text(o, "face"));
    // The array starts zeroed and at most U_LF_FACESIZE - 1 units are copied, so a name that is
    // too long is cut and still ends in a null.
    uint16_t faceName[U_LF_FACESIZE] = {};
    std::memcpy(faceName, face.data.get(), std::min<size_t>(face.length, U_LF_FACESIZE - 1) * 2);
    FontChoice chosen;
    // Without a face in the description, FontChoice keeps the face it was constructed with.
    chosen.face = text(o, "face").empty() ? chosen.face : text(o, "face");
    chosen.height = i32(o, "height", -40);
    chosen.width = i32(o, "width");
    chosen.weight = i32(o, "weight", 400);
    chosen.italic = flag(o, "italic");
    w.font = chosen;
    // The escapement is passed twice, as escapement and as orientation, so the glyphs turn
    // together with their baseline. A negative height, as in the default -40, asks for the em
    // height and not the cell height.
    U_LOGFONT lf = logfont_set(i32(o, "height", -40), i32(o, "width"), i32(o, "escapement"),
                               i32(o, "escapement"), i32(o, "weight", 400), flag(o, "italic") ? 1 : 0, 0, 0,
                               U_DEFAULT_CHARSET, U_OUT_DEFAULT_PRECIS, U_CLIP_DEFAULT_PRECIS,
                               U_DEFAULT_QUALITY, U_DEFAULT_PITCH, faceName);
    uint32_t handle = 0;
    // Just the presence of "full" chooses the long form, so an empty string gives a long record
    // with an empty full name. The creating call takes either the short or the long structure, and
    // the other pointer is null.
    if (o.contains("full")) {
        // The long form that printer drivers write: LOGFONT, full name, style and PANOSE.
        Utf16 full = utf16(text(o, "full"));
        uint16_t fullName[U_LF_FULLFACESIZE] = {};
        std::memcpy(fullName, full.data.get(), std::min<size_t>(full.length, U_LF_FULLFACESIZE - 1) * 2);
        uint16_t style[U_LF_FACESIZE] = {};
        U_PANOSE panose{};
        U_LOGFONT_PANOSE elfw = logfont_panose_set(lf, fullName, style, 0, panose);
        w.append(extcreatefontindirectw_set(&handle, w.handles(), nullptr, reinterpret_cast<const char*>(&elfw)));
    } else {
        w.append(extcreatefontindirectw_set(&handle, w.handles(), reinterpret_cast<const char*>(&lf), nullptr));
    }
    // The handle is filled in while the creation record is built, so selecting has to come second.
    w.append(selectobject_set(handle, w.handles()));
}

// Builds one text record in three steps: collect the characters as bytes in the record's encoding
// and as 16-bit units for measuring, settle the advances, then wrap both in an EMRTEXT. The
// characters come from "glyphs" if present, else from "text" as Latin-1 when "ansi" is set, else
// as UTF-16.
void addText(Writer& w, const json::object& o)
{
    const bool ansi = flag(o, "ansi");
    uint32_t options = static_cast<uint32_t>(integer(o, "options", 0));
    // Advances given here go into the record unchanged, so the list needs one entry per character,
    // or a pair of x and y entries with U_ETO_PDY.
    std::vector<uint32_t> dx = u32Array(o, "dx");
    if (flag(o, "pdy"))
        options |= U_ETO_PDY;
    std::vector<char> bytes;
    uint32_t count = 0;
    // The characters as UTF-16 units (or glyph indices), for their advances.
    std::u16string units;
    if (o.contains("glyphs")) {
        options |= U_ETO_GLYPH_INDEX;
        // Glyph indices are 16 bits wide in the record, so the upper half of a larger number is
        // dropped.
        for (uint32_t g : u32Array(o, "glyphs")) {
            uint16_t v = static_cast<uint16_t>(g);
            bytes.insert(bytes.end(), reinterpret_cast<char*>(&v), reinterpret_cast<char*>(&v) + 2);
            units.push_back(static_cast<char16_t>(v));
            ++count;
        }
    } else if (ansi) {
        size_t len = 0;
        std::unique_ptr<char, decltype(&std::free)> latin(U_Utf8ToLatin1(text(o, "text").c_str(), 0, &len), &std::free);
        if (!latin)
            throw GenError("emfgen: text has no Latin-1 form");
        bytes.assign(latin.get(), latin.get() + len);
        // The cast through unsigned char stops sign extension: byte 0xE9 has to become unit 0x00E9
        // and not 0xFFE9, which would be measured as another character.
        for (size_t i = 0; i < len; ++i)
            units.push_back(static_cast<char16_t>(static_cast<unsigned char>(latin.get()[i])));
        count = static_cast<uint32_t>(len);
    } else {
        Utf16 s = utf16(text(o, "text"));
        const char* p = reinterpret_cast<const char*>(s.data.get());
        bytes.assign(p, p + s.length * 2);
        for (size_t i = 0; i < s.length; ++i)
            units.push_back(static_cast<char16_t>(s.data.get()[i]));
        count = static_cast<uint32_t>(s.length);
    }
    // Without an explicit array each character advances by its glyph's advance in the
    // selected font, as a printer driver writes them; "advance" gives every character the
    // same step instead, as for a monospaced run.
    if (dx.empty()) {
        std::vector<uint32_t> steps;
        if (o.contains("advance"))
            steps.assign(count, static_cast<uint32_t>(integer(o, "advance", 0)));
        else
            steps = glyphAdvances(w.font, units, o.contains("glyphs"), w.point12);
        // With U_ETO_PDY the record holds an x and a y step per character, so steps 20 and 22 are
        // written as 20, 0, 22, 0. The test is on the combined options, so the bit works whether
        // it came from "pdy" or from "options".
        for (uint32_t step : steps) {
            dx.push_back(step);
            if (options & U_ETO_PDY)
                dx.push_back(0);
        }
    }
    // Right and bottom lie below left and top, which marks the rectangle as empty; the record
    // bounds below use the same form.
    U_RECTL rect{0, 0, -1, -1};
    U_POINTL ref{i32(o, "x"), i32(o, "y")};
    // The third argument is the size of a character in bytes. The block stays owned here, since
    // append() frees just the record that is built from it.
    std::unique_ptr<char, decltype(&std::free)> emrtext(
        emrtext_set(ref, count, ansi ? 1 : 2, bytes.data(), options, rect, dx.data()), &std::free);
    if (!emrtext)
        throw GenError("emfgen: cannot build the text");
    U_RECTL bounds{0, 0, -1, -1};
    const uint32_t gm = static_cast<uint32_t>(integer(o, "gm", U_GM_COMPATIBLE));
    auto* t = reinterpret_cast<PU_EMRTEXT>(emrtext.get());
    w.append(ansi ? U_EMREXTTEXTOUTA_set(bounds, gm, 1.0f, 1.0f, t) : U_EMREXTTEXTOUTW_set(bounds, gm, 1.0f, 1.0f, t));
}

// Builds the compact text record, which carries no advances. U_ETO_SMALL_CHARS decides the
// encoding: one byte per character with it, UTF-16 without it. Since "options" replaces the
// default as a whole, a value without that bit switches to UTF-16.
void addSmallText(Writer& w, const json::object& o)
{
    const uint32_t options = static_cast<uint32_t>(integer(o, "options", U_ETO_NO_RECT | U_ETO_SMALL_CHARS));
    std::vector<char> bytes;
    std::string s = text(o, "text");
    uint32_t count = 0;
    if (options & U_ETO_SMALL_CHARS) {
        size_t len = 0;
        std::unique_ptr<char, decltype(&std::free)> latin(U_Utf8ToLatin1(s.c_str(), 0, &len), &std::free);
        bytes.assign(latin.get(), latin.get() + len);
        count = static_cast<uint32_t>(len);
    } else {
        Utf16 u = utf16(s);
        const char* p = reinterpret_cast<const char*>(u.data.get());
        bytes.assign(p, p + u.length * 2);
        count = static_cast<uint32_t>(u.length);
    }
    // The four extra zero bytes are not part of count: "Hi" in small characters has a count of 2
    // and a buffer of 6 bytes. They also keep the pointer valid for an empty text.
    bytes.resize(bytes.size() + 4, 0);
    U_RECTL bounds{0, 0, -1, -1};
    w.append(U_EMRSMALLTEXTOUT_set(U_POINTL{i32(o, "x"), i32(o, "y")}, count, options, U_GM_COMPATIBLE, 1.0f, 1.0f,
                                   bounds, bytes.data()));
}

// Reads two digits per byte, so "0A1F" gives 10 and 31, and an empty string gives no bytes.
std::vector<uint8_t> hexBytes(const std::string& hex)
{
    if (hex.size() % 2)
        throw GenError("emfgen: odd number of hex digits");
    std::vector<uint8_t> out;
    for (size_t i = 0; i < hex.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16)));
    return out;
}

// Writes a record of a freely chosen type, for records that no other op builds. The hex holds just
// what follows the type and size fields, which are put in front here.
void addRaw(Writer& w, const json::object& o)
{
    std::vector<uint8_t> body = hexBytes(text(o, "hex"));
    // The size field counts its own 8-byte head as well: a body of 4 bytes gives 12, while a body
    // of 3 gives 11 and is refused, because EMF records are aligned to four bytes.
    const uint32_t size = static_cast<uint32_t>(8 + body.size());
    if (size % 4)
        throw GenError("emfgen: a raw record must be a multiple of four bytes");
    // Plain malloc, because append() passes the block on to be released with free.
    char* record = static_cast<char*>(std::malloc(size));
    const uint32_t type = static_cast<uint32_t>(integer(o, "type", 0));
    std::memcpy(record, &type, 4);
    std::memcpy(record + 4, &size, 4);
    if (!body.empty())
        std::memcpy(record + 8, body.data(), body.size());
    w.append(record);
}

// For blocks that libuemf allocates with malloc, which must not be released with delete.
template <class T>
using Owned = std::unique_ptr<T, decltype(&std::free)>;

// A device-independent bitmap as a record carries it: the header with what follows it
// (colour table or bit-field masks), and the bits.
struct Dib {
    Owned<U_BITMAPINFO> info{nullptr, &std::free};
    std::vector<char> bits;
};

// The bitmap of `bits` (rows bottom-up, top-down for a negative height), with `table`
// after its header and `sizeImage` as the header's image size (0 is allowed for
// uncompressed bits).
Dib makeDib(int32_t width, int32_t height, uint16_t bitsPerPixel, uint32_t compression, std::vector<char> bits,
            std::vector<U_RGBQUAD> table, uint32_t sizeImage)
{
    // The two 11811 are the resolution in pixels per metre, about 300 dots per inch (11811 x
    // 0.0254). The table size goes in as the number of colours used, so it has to match the table
    // that is copied after the header.
    const U_BITMAPINFOHEADER header = bitmapinfoheader_set(width, height, 1, bitsPerPixel, compression, sizeImage,
                                                           11811, 11811, static_cast<U_NUM_RGBQUAD>(table.size()), 0);
    Dib out;
    out.info.reset(bitmapinfo_set(header, table.empty() ? nullptr : table.data()));
    out.bits = std::move(bits);
    return out;
}

// STRETCHDIBITS of the source rectangle of `d` onto the destination rectangle.
void appendStretchDibits(Writer& w, const U_RECTL& bounds, U_POINTL dest, U_POINTL destSize, U_POINTL source,
                         U_POINTL sourceSize, uint32_t rop, Dib& d)
{
    // U_DIB_RGB_COLORS says that the colour table holds colours themselves and not indices into a
    // palette.
    w.append(U_EMRSTRETCHDIBITS_set(bounds, dest, destSize, source, sourceSize, U_DIB_RGB_COLORS, rop, d.info.get(),
                                    static_cast<uint32_t>(d.bits.size()), d.bits.data()));
}

// A made bitmap: every pixel a different colour drawn from its position and `seed`, so
// that a wrong row or column shows in the output.
std::vector<char> madePixels(int32_t width, int32_t height, int bits, uint32_t seed)
{
    // Rows of a bitmap are padded to four bytes. A width of 5 at 24 bits has 120 bits; (120 + 31)
    // / 32 is 4 words, so 16 bytes, of which the last is padding and stays zero.
    const size_t stride = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 31) / 32 * 4;
    // The height is widened before it is negated, since the smallest int32_t has no positive
    // counterpart.
    const size_t rows = static_cast<size_t>(height < 0 ? -static_cast<int64_t>(height) : height);
    std::vector<char> px(stride * rows, 0);
    for (size_t y = 0; y < rows; ++y) {
        for (size_t x = 0; x < static_cast<size_t>(width); ++x) {
            // A step to the right adds 7 and a step down adds 13 before the wrapping
            // multiplication spreads the difference over the whole word. With seed 1 the pixel at
            // 0, 0 gets 0x9E3779B1, stored low byte first as B1 37 9E at 24 bits. The result
            // depends on nothing but position and seed, so pages can be reproduced.
            const uint32_t v = static_cast<uint32_t>(x * 7 + y * 13 + seed) * 2654435761u;
            char* p = px.data() + y * stride + x * static_cast<size_t>(bits / 8);
            for (int b = 0; b < bits / 8; ++b)
                p[b] = static_cast<char>(v >> (8 * b));
        }
    }
    return px;
}

// The fallback has two uses: it is the answer when the key is missing, and its size is the number
// of elements the list must have when the key is there.
std::vector<int32_t> i32Array(const json::object& o, const char* key, std::vector<int32_t> fallback)
{
    const json::value* v = o.if_contains(key);
    if (!v)
        return fallback;
    std::vector<int32_t> out;
    for (const json::value& e : v->as_array())
        out.push_back(static_cast<int32_t>(static_cast<int64_t>(number(e))));
    if (out.size() != fallback.size())
        throw GenError(std::string("emfgen: \"") + key + "\" needs " + std::to_string(fallback.size()) + " numbers");
    return out;
}

// Writes a generated bitmap as one record. "src" is the part of the bitmap to draw, "at" and
// "size" the place and extent on the page; by default the whole bitmap is drawn unscaled at 0, 0.
void addImage(Writer& w, const json::object& o)
{
    const int32_t width = i32(o, "width", 16);
    const int32_t height = i32(o, "height", 16);
    const int bits = i32(o, "bits", 24);
    // madePixels writes whole bytes per pixel, and the masks below are defined for these depths.
    if (bits != 16 && bits != 24 && bits != 32)
        throw GenError("emfgen: an image has 16, 24 or 32 bits per pixel");
    const bool bitfields = text(o, "compression") == "bitfields";
    // Bit-field masks travel where a colour table would be: three entries.
    std::vector<U_RGBQUAD> masks;
    if (bitfields) {
        masks.resize(3);
        // The masks are in the order red, green, blue: 5, 6 and 5 bits for 16-bit pixels, 8 bits
        // each otherwise. They are copied as raw 32-bit values because a table entry is just as
        // wide.
        const uint32_t maskValues[3] = {bits == 16 ? 0xF800u : 0xFF0000u, bits == 16 ? 0x07E0u : 0xFF00u,
                                        bits == 16 ? 0x001Fu : 0xFFu};
        std::memcpy(masks.data(), maskValues, sizeof maskValues);
    }
    Dib d = makeDib(width, height, static_cast<uint16_t>(bits), bitfields ? U_BI_BITFIELDS : U_BI_RGB,
                          madePixels(width, height, bits, static_cast<uint32_t>(integer(o, "seed", 1))), std::move(masks), 0);
    // A negative height means rows stored top-down. It stays negative in the bitmap header, while
    // sizes and scan line counts need the positive number.
    const int32_t rows = height < 0 ? -height : height;
    const std::vector<int32_t> src = i32Array(o, "src", {0, 0, width, rows});
    const std::vector<int32_t> size = i32Array(o, "size", {width, rows});
    const std::vector<int32_t> at = i32Array(o, "at", {0, 0});
    // Bounds include their last pixel, hence the - 1: at 10 with a width of 16 the right edge is
    // 25.
    U_RECTL bounds{at[0], at[1], at[0] + size[0] - 1, at[1] + size[1] - 1};
    const U_POINTL dest{at[0], at[1]};
    const U_POINTL source{src[0], src[1]};
    const U_POINTL sourceSize{src[2], src[3]};
    if (text(o, "record") == "setdibits")
        w.append(U_EMRSETDIBITSTODEVICE_set(bounds, dest, source, sourceSize, U_DIB_RGB_COLORS, 0,
                                            static_cast<uint32_t>(rows), d.info.get(),
                                            static_cast<uint32_t>(d.bits.size()), d.bits.data()));
    else
        appendStretchDibits(w, bounds, dest, U_POINTL{size[0], size[1]}, source, sourceSize, U_SRCCOPY, d);
}

// The data comes from "hex" if that key is present, otherwise "bytes" generated bytes that depend
// on "seed".
void addEscape(Writer& w, const json::object& o)
{
    // libuemf has no writer for EXTESCAPE: escape number, data size, data (padded).
    std::vector<uint8_t> data = o.contains("hex") ? hexBytes(text(o, "hex")) : std::vector<uint8_t>{};
    if (!o.contains("hex")) {
        const uint32_t seed = static_cast<uint32_t>(integer(o, "seed", 1));
        data.resize(static_cast<size_t>(integer(o, "bytes", 64)));
        // Takes bits 24 to 31 of the product, since the multiplication binds tighter than the
        // shift: with seed 1 the first byte is 0x9E.
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>((i * 31 + seed) * 2654435761u >> 24);
    }
    // The record is padded to four bytes, but its data size field keeps the true length: 5 bytes
    // of data give a padded length of 8, a record size of 24 and a data size of 5. calloc leaves
    // the padding zero, so the output does not vary.
    const size_t padded = (data.size() + 3) / 4 * 4;
    const uint32_t size = static_cast<uint32_t>(16 + padded);
    char* record = static_cast<char*>(std::calloc(size, 1));
    const uint32_t head[4] = {106, size, static_cast<uint32_t>(integer(o, "escape", 4096)),
                              static_cast<uint32_t>(data.size())};
    std::memcpy(record, head, sizeof head);
    if (!data.empty())
        std::memcpy(record + 16, data.data(), data.size());
    w.append(record);
}

// JSON has no hexadecimal numbers, so the description gives the decimal value: 16711680 is
// 0xFF0000, pure red. A missing colour is black.
U_COLORREF colour(const json::object& o, const char* key)
{
    const uint32_t c = static_cast<uint32_t>(integer(o, key, 0));  // 0xRRGGBB
    return U_RGB((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
}

// Returns the four numbers in the order given. The shape and clip ops use them as left, top, right
// and bottom, but addTransfer reads the last two as width and height.
U_RECTL box(const json::object& o, const char* key = "box")
{
    const std::vector<uint32_t> b = u32Array(o, key);
    if (b.size() != 4)
        throw GenError(std::string("emfgen: \"") + key + "\" needs four numbers");
    return U_RECTL{static_cast<int32_t>(b[0]), static_cast<int32_t>(b[1]), static_cast<int32_t>(b[2]),
                   static_cast<int32_t>(b[3])};
}

// Turns a list of [x, y] pairs into points; an empty list is accepted and gives no points.
std::vector<U_POINTL> points(const json::value& v)
{
    std::vector<U_POINTL> out;
    for (const json::value& p : v.as_array()) {
        const json::array& xy = p.as_array();
        if (xy.size() != 2)
            throw GenError("emfgen: a point needs two numbers");
        out.push_back(U_POINTL{static_cast<int32_t>(number(xy[0])), static_cast<int32_t>(number(xy[1]))});
    }
    return out;
}

// Smallest rectangle that includes the points: (3, 9) and (7, 2) give left 3, top 2, right 7,
// bottom 9. Without points it is the empty rectangle, as there is no first point to start from.
U_RECTL boundsOf(const std::vector<U_POINTL>& pts)
{
    if (pts.empty())
        return U_RECTL{0, 0, -1, -1};
    U_RECTL b{pts[0].x, pts[0].y, pts[0].x, pts[0].y};
    for (const U_POINTL& p : pts) {
        b.left = std::min(b.left, p.x), b.top = std::min(b.top, p.y);
        b.right = std::max(b.right, p.x), b.bottom = std::max(b.bottom, p.y);
    }
    return b;
}

// A device-independent bitmap from "image": {"width", "height", "pixels": 0xRRGGBB
// top-down}, written bottom-up with 24 bits, or with 8 bits and a colour table of the
// colours used when "bpp" is 8.
Dib dib(const json::object& o)
{
    const json::object& image = o.at("image").as_object();
    const int32_t width = i32(image, "width"), height = i32(image, "height");
    const std::vector<uint32_t> pixels = u32Array(image, "pixels");
    // Checked first because the loops below index pixels by width and height alone.
    if (width <= 0 || height <= 0 || pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        throw GenError("emfgen: an image needs width x height pixels");
    // "bpp" is read from the record and not from "image"; a value other than 8 gives 24 bits.
    const bool indexed = integer(o, "bpp", 24) == 8;
    std::vector<uint32_t> palette;
    // Colours enter the palette in order of first use, so pixels A, B, A give the table A, B and
    // the indices 0, 1, 0. The limit of 256 keeps an index within one byte.
    if (indexed) {
        for (uint32_t p : pixels)
            if (std::find(palette.begin(), palette.end(), p) == palette.end())
                palette.push_back(p);
        if (palette.size() > 256)
            throw GenError("emfgen: an 8-bit image has at most 256 colours");
    }
    // Rows are padded to four bytes: 3 pixels take 12 bytes at 24 bits (9 used) and 4 bytes at 8
    // bits (3 used).
    const size_t rowBytes = ((static_cast<size_t>(width) * (indexed ? 8 : 24) + 31) / 32) * 4;
    std::vector<char> bits(rowBytes * static_cast<size_t>(height), 0);
    for (int32_t y = 0; y < height; ++y) {
        // Flips the image: with a height of 2, the top row of the description goes into the second
        // row of the bits.
        char* row = bits.data() + rowBytes * static_cast<size_t>(height - 1 - y);
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t p = pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            if (indexed) {
                row[x] = static_cast<char>(std::find(palette.begin(), palette.end(), p) - palette.begin());
            } else {
                // Bitmap pixels are stored blue, green, red, the reverse of reading 0xRRGGBB from
                // the left.
                row[3 * x] = static_cast<char>(p & 0xFF);
                row[3 * x + 1] = static_cast<char>((p >> 8) & 0xFF);
                row[3 * x + 2] = static_cast<char>((p >> 16) & 0xFF);
            }
        }
    }
    // Stays empty for 24 bits, and makeDib then writes a header without a table.
    std::vector<U_RGBQUAD> table;
    for (uint32_t p : palette)
        table.push_back(rgbquad_set((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF, 0));
    const uint32_t size = static_cast<uint32_t>(bits.size());
    return makeDib(width, height, indexed ? 8 : 24, U_BI_RGB, std::move(bits), std::move(table), size);
}

// Last stop of the dispatch: addRecord sends here what it does not know itself, so the error for
// an unknown op is raised at the end of this chain.
void addShapeOrPath(Writer& w, const json::object& o, const std::string& op)
{
    // The path records get the empty rectangle as bounds, since the extent of the path is not
    // tracked here.
    const U_RECTL none{0, 0, -1, -1};
    if (op == "rectangle") {
        w.append(U_EMRRECTANGLE_set(box(o)));
    } else if (op == "ellipse") {
        w.append(U_EMRELLIPSE_set(box(o)));
    } else if (op == "polygon" || op == "polyline") {
        const std::vector<U_POINTL> pts = points(o.at("points"));
        const auto n = static_cast<uint32_t>(pts.size());
        w.append(op == "polygon" ? U_EMRPOLYGON_set(boundsOf(pts), n, pts.data())
                                 : U_EMRPOLYLINE_set(boundsOf(pts), n, pts.data()));
    } else if (op == "polypolygon") {
        // The figures are flattened into one list with the point count of each beside it: a
        // triangle and a square give the counts 3, 4 and seven points. The bounds cover the
        // figures together.
        std::vector<U_POINTL> all;
        std::vector<uint32_t> counts;
        for (const json::value& figure : o.at("polys").as_array()) {
            const std::vector<U_POINTL> pts = points(figure);
            counts.push_back(static_cast<uint32_t>(pts.size()));
            all.insert(all.end(), pts.begin(), pts.end());
        }
        w.append(U_EMRPOLYPOLYGON_set(boundsOf(all), static_cast<uint32_t>(counts.size()), counts.data(),
                                      static_cast<uint32_t>(all.size()), all.data()));
    } else if (op == "lineto") {
        w.append(U_EMRLINETO_set(U_POINTL{i32(o, "x"), i32(o, "y")}));
    } else if (op == "begin_path") {
        w.append(U_EMRBEGINPATH_set());
    } else if (op == "end_path") {
        w.append(U_EMRENDPATH_set());
    } else if (op == "close_figure") {
        w.append(U_EMRCLOSEFIGURE_set());
    } else if (op == "fill_path") {
        w.append(U_EMRFILLPATH_set(none));
    } else if (op == "stroke_path") {
        w.append(U_EMRSTROKEPATH_set(none));
    } else if (op == "stroke_fill_path") {
        w.append(U_EMRSTROKEANDFILLPATH_set(none));
    } else if (op == "clip_path") {
        w.append(U_EMRSELECTCLIPPATH_set(static_cast<uint32_t>(integer(o, "mode", U_RGN_COPY))));
    } else if (op == "clip_rect") {
        w.append(flag(o, "exclude") ? U_EMREXCLUDECLIPRECT_set(box(o)) : U_EMRINTERSECTCLIPRECT_set(box(o)));
    } else {
        throw GenError("emfgen: unknown op \"" + op + "\"");
    }
}

// Creates a drawing object and selects it at once, so it applies to the records that follow until
// another object of its kind is selected.
void addObject(Writer& w, const json::object& o, const std::string& op)
{
    uint32_t handle = 0;
    if (op == "pen") {
        const U_LOGPEN pen = logpen_set(static_cast<uint32_t>(integer(o, "style", U_PS_SOLID)),
                                        U_POINT{i32(o, "width", 1), 0}, colour(o, "color"));
        w.append(createpen_set(&handle, w.handles(), pen));
    } else if (op == "brush") {
        const U_LOGBRUSH brush = logbrush_set(static_cast<uint32_t>(integer(o, "style", U_BS_SOLID)),
                                              colour(o, "color"), i32(o, "hatch"));
        w.append(createbrushindirect_set(&handle, w.handles(), brush));
    } else if (op == "pattern_brush") {
        Dib d = dib(o);
        w.append(createdibpatternbrushpt_set(&handle, w.handles(), U_DIB_RGB_COLORS, d.info.get(),
                                             static_cast<uint32_t>(d.bits.size()), d.bits.data()));
    } else if (op == "stock") {
        // Stock objects exist without being created: the flag bit combined with the index is
        // already the handle, so the common selection at the end is skipped.
        w.append(selectobject_set(U_STOCK_OBJECT | static_cast<uint32_t>(integer(o, "index", 0)), w.handles()));
        return;
    }
    w.append(selectobject_set(handle, w.handles()));
}

// Copies a bitmap to the page, or runs a raster operation alone. "stretchdibits" needs an "image"
// and scales all of it to the box; "bitblt" does not scale and can do without an image.
void addTransfer(Writer& w, const json::object& o, const std::string& op)
{
    const U_RECTL dest = box(o);  // x, y, cx, cy
    // The box holds a width and height while bounds hold inclusive edges: 100, 50, 200, 80 becomes
    // 100, 50, 299, 129.
    const U_RECTL bounds{dest.left, dest.top, dest.left + dest.right - 1, dest.top + dest.bottom - 1};
    const uint32_t rop = static_cast<uint32_t>(integer(o, "rop", U_SRCCOPY));
    if (op == "stretchdibits") {
        Dib d = dib(o);
        // Both are positive here, because dib() refuses other sizes and writes its rows bottom-up.
        const int32_t width = d.info->bmiHeader.biWidth, height = d.info->bmiHeader.biHeight;
        appendStretchDibits(w, bounds, U_POINTL{dest.left, dest.top}, U_POINTL{dest.right, dest.bottom},
                            U_POINTL{0, 0}, U_POINTL{width, height}, rop, d);
        return;
    }
    const U_XFORM identity = xform_set(1, 0, 0, 1, 0, 0);
    // Without a source bitmap the operation has just the brush and the page to work with, so "rop"
    // should be one that uses no source; the default U_SRCCOPY does.
    if (!o.contains("image")) {
        w.append(U_EMRBITBLT_set(bounds, U_POINTL{dest.left, dest.top}, U_POINTL{dest.right, dest.bottom},
                                 U_POINTL{0, 0}, identity, U_RGB(0, 0, 0), U_DIB_RGB_COLORS, rop, nullptr, 0, nullptr));
        return;
    }
    Dib d = dib(o);
    w.append(U_EMRBITBLT_set(bounds, U_POINTL{dest.left, dest.top}, U_POINTL{dest.right, dest.bottom}, U_POINTL{0, 0},
                             identity, U_RGB(0, 0, 0), U_DIB_RGB_COLORS, rop, d.info.get(),
                             static_cast<uint32_t>(d.bits.size()), d.bits.data()));
}

// Adds the records for one entry of the description. Entries act in sequence, as on a device
// context: mapping, colours, selected objects and clipping set by one entry hold for those after
// it, until changed or until "restore" goes back to an earlier "save".
void addRecord(Writer& w, const json::object& o)
{
    const std::string op = text(o, "op");
    if (op == "mapmode")
        w.append(U_EMRSETMAPMODE_set(static_cast<uint32_t>(integer(o, "mode", 1))));
    else if (op == "window_ext")
        w.append(U_EMRSETWINDOWEXTEX_set(U_SIZEL{i32(o, "cx"), i32(o, "cy")}));
    else if (op == "viewport_ext")
        w.append(U_EMRSETVIEWPORTEXTEX_set(U_SIZEL{i32(o, "cx"), i32(o, "cy")}));
    else if (op == "window_org")
        w.append(U_EMRSETWINDOWORGEX_set(U_POINTL{i32(o, "x"), i32(o, "y")}));
    else if (op == "viewport_org")
        w.append(U_EMRSETVIEWPORTORGEX_set(U_POINTL{i32(o, "x"), i32(o, "y")}));
    else if (op == "scale_window")
        w.append(U_EMRSCALEWINDOWEXTEX_set(i32(o, "xnum", 1), i32(o, "xden", 1), i32(o, "ynum", 1), i32(o, "yden", 1)));
    else if (op == "scale_viewport")
        w.append(U_EMRSCALEVIEWPORTEXTEX_set(i32(o, "xnum", 1), i32(o, "xden", 1), i32(o, "ynum", 1), i32(o, "yden", 1)));
    else if (op == "world")
        w.append(U_EMRSETWORLDTRANSFORM_set(xform(o)));
    else if (op == "modify_world")
        w.append(U_EMRMODIFYWORLDTRANSFORM_set(xform(o), static_cast<uint32_t>(integer(o, "mode", U_MWT_LEFTMULTIPLY))));
    else if (op == "save")
        w.append(U_EMRSAVEDC_set());
    else if (op == "restore")
        w.append(U_EMRRESTOREDC_set(i32(o, "rel", -1)));
    else if (op == "align")
        w.append(U_EMRSETTEXTALIGN_set(static_cast<uint32_t>(integer(o, "mode", 0))));
    else if (op == "moveto")
        w.append(U_EMRMOVETOEX_set(U_POINTL{i32(o, "x"), i32(o, "y")}));
    else if (op == "font")
        addFont(w, o);
    else if (op == "text")
        addText(w, o);
    else if (op == "smalltext")
        addSmallText(w, o);
    else if (op == "raw")
        addRaw(w, o);
    else if (op == "image")
        addImage(w, o);
    else if (op == "escape")
        addEscape(w, o);
    else if (op == "pen" || op == "brush" || op == "pattern_brush" || op == "stock")
        addObject(w, o, op);
    else if (op == "fill_mode")
        w.append(U_EMRSETPOLYFILLMODE_set(static_cast<uint32_t>(integer(o, "mode", U_ALTERNATE))));
    else if (op == "text_color")
        w.append(U_EMRSETTEXTCOLOR_set(colour(o, "color")));
    else if (op == "bk_mode")
        w.append(U_EMRSETBKMODE_set(static_cast<uint32_t>(integer(o, "mode", U_TRANSPARENT))));
    else if (op == "stretch_mode")
        w.append(U_EMRSETSTRETCHBLTMODE_set(static_cast<uint32_t>(integer(o, "mode", U_HALFTONE))));
    else if (op == "stretchdibits" || op == "bitblt")
        addTransfer(w, o, op);
    else
        addShapeOrPath(w, o, op);
}

} // namespace

// Reads the page settings before the Writer is made, so an error in them is thrown before the
// output is started. An error in a record comes later, and leaves by way of the Writer's
// destructor without finish().
void writePage(const std::string& description, const std::string& path)
{
    json::value doc;
    try {
        doc = json::parse(description);
    } catch (const std::exception& e) {
        throw GenError(std::string("emfgen: the description is not JSON: ") + e.what());
    }
    const json::object& root = doc.as_object();
    // The defaults describe an A4 page at 300 dots per inch: 210 mm / 25.4 x 300 is about 2480
    // pixels.
    int32_t device[2] = {2480, 3508};
    int32_t mm[2] = {210, 297};
    if (const json::value* v = root.if_contains("device")) {
        device[0] = static_cast<int32_t>(number(v->as_array().at(0)));
        device[1] = static_cast<int32_t>(number(v->as_array().at(1)));
    }
    if (const json::value* v = root.if_contains("mm")) {
        mm[0] = static_cast<int32_t>(number(v->as_array().at(0)));
        mm[1] = static_cast<int32_t>(number(v->as_array().at(1)));
    }
    // The frame is in hundredths of a millimetre, so 210 mm becomes 21000. Without a "frame" key
    // it covers the full page.
    U_RECTL frame{0, 0, mm[0] * 100, mm[1] * 100};
    if (const json::value* v = root.if_contains("frame")) {
        const json::array& f = v->as_array();
        frame = U_RECTL{static_cast<int32_t>(number(f.at(0))), static_cast<int32_t>(number(f.at(1))),
                        static_cast<int32_t>(number(f.at(2))), static_cast<int32_t>(number(f.at(3)))};
    }
    Writer w(path);
    // 12 points are 12 / 72 inch or 4.233 mm; at 3508 pixels over 297 mm that is about 50 pixels,
    // the same as the Writer's default. A height of 0 keeps that default, which avoids a division
    // by zero.
    if (mm[1] > 0)
        w.point12 = 12.0 / 72.0 * 25.4 * device[1] / mm[1];
    U_RECTL bounds{0, 0, device[0] - 1, device[1] - 1};
    // The header has to be the first record of an EMF file, so it goes in before the description's
    // records.
    w.append(U_EMRHEADER_set(bounds, frame, nullptr, 0, nullptr, U_SIZEL{device[0], device[1]},
                             U_SIZEL{mm[0], mm[1]}, 0));
    if (const json::value* records = root.if_contains("records")) {
        for (const json::value& r : records->as_array())
            addRecord(w, r.as_object());
    }
    w.finish();
}

} // namespace emfgen

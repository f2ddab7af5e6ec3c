/*
 * Turns glyph indices into characters and supplies advances from a cache of faces keyed by folded
 * name. Both queries go through faceOf, which on a miss finds the installed font, reads it and
 * stores the result. An unreadable face is stored too, with null members, so the search is not
 * repeated until clear. Embedded fonts go into the same cache, and mutex_ guards each access to
 * it.
 */
#include "platform/fonts/GlyphResolver.h"

#include <fstream>
#include <vector>

#include "platform/fonts/FontLocator.h"

namespace fonts {
namespace {

// Only A to Z are folded, so "DejaVu Sans" and "dejavu sans" share an entry while accented
// capitals stay distinct.
std::u16string foldKey(const std::u16string& face)
{
    std::u16string out = face;
    for (char16_t& c : out) {
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return out;
}

// The character map of a face and, when its metrics can be read, its advances.
GlyphResolver::Face readFace(emf::ByteView file, uint32_t faceIndex)
{
    const Sfnt sfnt(file, faceIndex);
    GlyphResolver::Face face;
    // Built outside the try block, so a face without a usable character map fails as a whole,
    // whereas bad metrics cost only the advances.
    face.map = std::make_shared<const CharMap>(sfnt);
    try {
        face.advances = std::make_shared<const FaceAdvances>(sfnt, face.map);
    } catch (const FontError&) {
        // Glyph-index text still reads; word gaps fall back to comparing the advances drawn.
    }
    return face;
}

GlyphResolver::Face readInstalled(const emf::LogFont& font)
{
    const std::optional<FontLocation> location = findFont(faceToUtf8(font.face), font.weight, font.italic);
    if (!location)
        return {};
    // Opening at the end makes tellg give the file size, which is checked before any memory is
    // taken for it.
    std::ifstream in(location->path, std::ios::binary | std::ios::ate);
    if (!in)
        return {};
    const std::streamoff size = in.tellg();
    if (size <= 0 || static_cast<uint64_t>(size) > GlyphResolver::MAX_FONT_FILE)
        return {};
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), size))
        return {};
    try {
        // bytes may go when this returns, because the map and the advances keep their own copies
        // of what they read.
        return readFace(emf::ByteView(bytes.data(), bytes.size()), location->faceIndex);
    } catch (const FontError&) {
        return {};
    }
}

} // namespace

std::string faceToUtf8(const std::u16string& face)
{
    std::string out;
    for (size_t i = 0; i < face.size(); ++i) {
        char32_t c = face[i];
        // A valid surrogate pair becomes one code point, and ++i consumes its second half: D83D
        // DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600. A lone half becomes U+FFFD.
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < face.size() && face[i + 1] >= 0xDC00 && face[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (face[++i] - 0xDC00);
        else if (c >= 0xD800 && c < 0xE000)
            c = 0xFFFD;
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            // U+00E9, for example, becomes the bytes C3 A9.
            out.push_back(static_cast<char>(0xC0 | c >> 6));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | c >> 12));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | c >> 18));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

void GlyphResolver::addEmbeddedFont(const std::u16string& face, emf::ByteView file)
{
    // Reading comes before the lock and the assignment, so a font that throws leaves the earlier
    // entry in place and holds up no other thread.
    Face read = readFace(file, 0);
    std::lock_guard<std::mutex> lock(mutex_);
    faces_[foldKey(face)] = std::move(read);
}

GlyphResolver::Face GlyphResolver::faceOf(const emf::LogFont& font)
{
    const std::u16string key = foldKey(font.face);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = faces_.find(key);
        if (it != faces_.end())
            return it->second;
    }
    // Read outside the lock; two threads reading the same face keep the first result.
    Face face = readInstalled(font);
    std::lock_guard<std::mutex> lock(mutex_);
    // emplace leaves an existing entry alone, so an embedded font added during the read also
    // stays.
    return faces_.emplace(key, std::move(face)).first->second;
}

char32_t GlyphResolver::character(const emf::LogFont& font, uint16_t glyph)
{
    const std::shared_ptr<const CharMap> map = faceOf(font).map;
    if (!map)
        return 0xFFFD;
    return map->character(glyph).value_or(0xFFFD);
}

std::shared_ptr<const emf::GlyphAdvances> GlyphResolver::advances(const emf::LogFont& font)
{
    return faceOf(font).advances;
}

void GlyphResolver::clear()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Embedded fonts go too and must be added again; maps and advances already handed out live on
    // through their shared pointers.
    faces_.clear();
}

} // namespace fonts

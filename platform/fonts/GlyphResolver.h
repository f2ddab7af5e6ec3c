#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/emf/GlyphMap.h"
#include "platform/fonts/CharMap.h"
#include "platform/fonts/FaceAdvances.h"

namespace fonts {

// Glyph indices to characters, and the glyphs' own advances, for page text: a font
// embedded in the document wins, else the installed font of the record's face name.
// Character maps and advances are read once per face and kept; a face that cannot be
// read gives U+FFFD for all its glyphs and no advances.
// Thread-safe.
class GlyphResolver : public emf::GlyphMap {
public:
    // Larger font files are not read (no real face comes near).
    static constexpr size_t MAX_FONT_FILE = 64u << 20;

    // Makes `file` (an sfnt) the font of `face` for this resolver; a later call for the
    // same face replaces it. Throws FontError when the file has no usable character map.
    void addEmbeddedFont(const std::u16string& face, emf::ByteView file);

    char32_t character(const emf::LogFont& font, uint16_t glyph) override;
    std::shared_ptr<const emf::GlyphAdvances> advances(const emf::LogFont& font) override;

    // Forgets every character map read so far.
    void clear();

    // What is read of one face; null members: unreadable.
    struct Face {
        std::shared_ptr<const CharMap> map;
        std::shared_ptr<const FaceAdvances> advances;
    };

private:
    Face faceOf(const emf::LogFont& font);

    std::mutex mutex_;
    std::unordered_map<std::u16string, Face> faces_;
};

// A face name as UTF-8 (for fontconfig).
std::string faceToUtf8(const std::u16string& face);

} // namespace fonts

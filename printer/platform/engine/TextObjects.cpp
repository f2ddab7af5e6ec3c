/*
 * Lays out a font's metrics and a text call's glyphs in the form a driver reads, with backing
 * storage held by the objects. A font builds its metrics block once, in the constructor, but reads
 * its file only when asked. A text keeps a position array parallel to its glyphs and hands out
 * pointers into it batch by batch, starting over at enumStart().
 */
#include "TextObjects.h"

#include "platform/fonts/FontLocator.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace gdi {
namespace {

std::string narrow(const std::u16string& s)
{
    // Family names of the test fonts are ASCII.
    std::string out;
    for (char16_t c : s)
        out.push_back(static_cast<char>(c));
    return out;
}

std::string readFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace

Font::Font(Description d) : d_(std::move(d))
{
    std::memset(static_cast<FONTOBJ*>(this), 0, sizeof(FONTOBJ));
    iUniq = d_.uniq;
    flFontType = d_.type;
    ulStyleSize = d_.styleSize;
    sizLogResPpi = {600, 600};
    if (d_.transform)
        xform_.emplace(*d_.transform);

    // The names after the fixed part, as the engine lays them out.
    std::string bytes(sizeof(IFIMETRICS), '\0');
    IFIMETRICS ifi{};
    // Returns the byte offset where the name starts. An 11-character name takes 24 bytes with its
    // terminator, so the next one starts 24 further on.
    const auto addName = [&bytes](const std::u16string& name) {
        const ULONG at = static_cast<ULONG>(bytes.size());
        const std::u16string terminated = name + u'\0';
        bytes.append(reinterpret_cast<const char*>(terminated.data()), terminated.size() * 2);
        return at;
    };
    ifi.dpwszFamilyName = addName(d_.family);
    ifi.dpwszStyleName = addName(d_.style);
    ifi.dpwszFaceName = addName(d_.face);
    ifi.dpwszUniqueName = addName(d_.face);
    ifi.cjThis = static_cast<ULONG>(bytes.size());
    ifi.jWinCharSet = d_.charSet;
    ifi.jWinPitchAndFamily = d_.pitchAndFamily;
    ifi.usWinWeight = d_.weight;
    ifi.fsSelection = d_.selection;
    ifi.fsType = d_.fsType;
    ifi.fwdUnitsPerEm = d_.unitsPerEm;
    ifi.fwdAveCharWidth = d_.aveCharWidth;
    std::memcpy(ifi.achVendId, d_.vendor, 4);
    ifi.ulPanoseCulture = d_.panoseCulture;
    ifi.panose = d_.panose;
    std::memcpy(bytes.data(), &ifi, sizeof ifi);
    // Rounded up to 8-byte words, which give the structure its alignment: 204 bytes need 26 words.
    ifi_.assign((bytes.size() + 7) / 8, 0);
    std::memcpy(ifi_.data(), bytes.data(), bytes.size());
}

IFIMETRICS* Font::metrics() { return d_.metrics ? reinterpret_cast<IFIMETRICS*>(ifi_.data()) : nullptr; }

// The program given in the description wins, then a given path, then the installed font. The
// result is cached even when empty, so a failed lookup is not repeated.
const std::string& Font::file()
{
    if (d_.program)
        return *d_.program;
    if (!file_) {
        file_.emplace();
        if (d_.filePath) {
            *file_ = readFile(*d_.filePath);
        } else if (d_.installedFile) {
            const bool italic = d_.selection & FM_SEL_ITALIC;
            if (const auto found = fonts::findFont(narrow(d_.family), d_.weight, italic))
                *file_ = readFile(found->path);
        }
    }
    return *file_;
}

Text::Text(std::vector<Glyph> glyphs, std::optional<std::u16string> source, RECTL background, FLONG flags,
           ULONG charInc)
    : glyphs_(std::move(glyphs)), source_(std::move(source))
{
    std::memset(static_cast<STROBJ*>(this), 0, sizeof(STROBJ));
    for (const Glyph& g : glyphs_)
        positions_.push_back({g.handle, nullptr, g.position});
    cGlyphs = static_cast<ULONG>(glyphs_.size());
    flAccel = flags;
    ulCharInc = charInc;
    rclBkGround = background;
    pgp = nullptr;  // positions only through the enumeration
    pwszOrg = source_ ? source_->data() : nullptr;
}

// The cursor is left out, so a copy enumerates from the first glyph. pwszOrg must lead to the
// copy's own text.
Text::Text(const Text& o)
    : STROBJ(o), glyphs_(o.glyphs_), positions_(o.positions_), source_(o.source_), batch_(o.batch_),
      failAt_(o.failAt_), advances_(o.advances_)
{
    pwszOrg = source_ ? source_->data() : nullptr;
}

// Returns 1 while more glyphs remain: five glyphs in batches of two give counts 2, 2, 1 and
// results 1, 1, 0. The failure test looks at batch starts only, so a failure set at glyph 3 shows
// at the batch starting at 4. On failure the outputs stay untouched.
BOOL Text::enumNext(ULONG& count, GLYPHPOS*& positions)
{
    if (failAt_ && next_ >= *failAt_)
        return static_cast<BOOL>(DDI_ERROR);
    const std::size_t n = std::min(batch_, positions_.size() - next_);
    count = static_cast<ULONG>(n);
    positions = positions_.data() + next_;
    next_ += n;
    return next_ < positions_.size() ? 1 : 0;
}

bool Text::advances(ULONG first, ULONG count, POINTQF* out) const
{
    // Testing first before subtracting keeps the difference from wrapping, and no sum of first and
    // count can overflow.
    if (!advances_ || !out || first > glyphs_.size() || count > glyphs_.size() - first)
        return false;
    for (ULONG i = 0; i < count; ++i)
        out[i] = glyphs_[first + i].advance;
    return true;
}

} // namespace gdi

#include "outside/libVLMeta/page/Fragments.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

namespace vlmeta {
namespace {

constexpr double PI = 3.14159265358979323846;
// A shadow is drawn at most this far (in em) from the text it repeats.
constexpr double SHADOW_OFFSET_EM = 0.2;
// An advance this much (in space widths) above the fragment's median hides a space. With
// the glyphs' own advances known, what a character advances beyond its glyph is as exact
// as a gap between two runs, and the same half space tells a space (a narrow face's space
// is barely 0.8 space widths); without them the advances drawn vary more.
constexpr double HIDDEN_SPACE_EXCESS = 0.8;
constexpr double HIDDEN_SPACE_BEYOND_OWN = 0.5;
// How far above the baseline a character's centre is taken to be (in em).
constexpr double CENTRE_HEIGHT_EM = 0.35;

bool isSpace(char32_t c)
{
    return c == U' ' || c == U'\u00A0' || c == U'\t';
}

Fragment fromRun(const emf::TextRun& run)
{
    Fragment f;
    f.em = run.emHeight;
    f.angle = run.angle;
    // One rotation for the whole run (see turned()).
    const double a = run.angle * PI / 180;
    const double cosA = std::cos(a), sinA = std::sin(a);
    auto along = [cosA, sinA](emf::PointD p) { return emf::PointD{p.x * cosA - p.y * sinA, p.x * sinA + p.y * cosA}; };
    // Unit "up" on the page (y downwards) for a baseline turned by `angle`, and the
    // baseline's own direction.
    const emf::PointD up{-sinA, -cosA};
    const emf::PointD dir{cosA, -sinA};
    const double centreHeight = CENTRE_HEIGHT_EM * run.emHeight;
    f.chars.reserve(run.chars.size());
    for (const emf::TextChar& c : run.chars) {
        const emf::PointD t = along(c.origin);
        f.chars.push_back(PlacedChar{c.ch, t.x, t.x + c.advance,
                                     {c.origin.x + dir.x * c.advance / 2 + up.x * centreHeight,
                                      c.origin.y + dir.y * c.advance / 2 + up.y * centreHeight},
                                     false, c.glyphAdvance});
    }
    if (!run.chars.empty())
        f.baseline = along(run.chars.front().origin).y;
    return f;
}

void trim(Fragment& f)
{
    auto first = std::find_if(f.chars.begin(), f.chars.end(), [](const PlacedChar& c) { return !isSpace(c.ch); });
    f.chars.erase(f.chars.begin(), first);
    while (!f.chars.empty() && isSpace(f.chars.back().ch))
        f.chars.pop_back();
}

bool isShadowOf(const Fragment& f, const Fragment& earlier)
{
    if (f.chars.size() != earlier.chars.size() || std::fabs(f.angle - earlier.angle) > 1)
        return false;
    const double limit = SHADOW_OFFSET_EM * std::max(f.em, earlier.em);
    if (std::fabs(f.start() - earlier.start()) > limit || std::fabs(f.baseline - earlier.baseline) > limit)
        return false;
    for (size_t i = 0; i < f.chars.size(); ++i) {
        if (f.chars[i].ch != earlier.chars[i].ch)
            return false;
    }
    return true;
}

// Working memory of insertHiddenSpaces, kept from fragment to fragment.
struct AdvanceScratch {
    std::vector<double> advances;
    std::vector<double> sorted;
};

void insertHiddenSpaces(Fragment& f, int32_t spaceAdjustPerc, AdvanceScratch& scratch)
{
    if (f.chars.size() < 3)
        return;
    // The last character's advance is not a gap to anything: it does not vote.
    std::vector<double>& advances = scratch.advances;
    advances.resize(f.chars.size() - 1);
    const PlacedChar* const chars = f.chars.data();
    // In a proportional face an "m" advances more than three times as far as an "i":
    // only what a character advances beyond its own glyph can hide a space. Where one
    // glyph's advance is unknown, none are taken, so that all advances compare alike.
    bool own = true;
    for (size_t i = 0; i < advances.size() && own; ++i)
        own = chars[i].glyphAdvance > 0 || isSpace(chars[i].ch);
    double widest = -std::numeric_limits<double>::infinity();
    for (size_t i = 0; i < advances.size(); ++i) {
        advances[i] = chars[i + 1].start - chars[i].start - (own ? chars[i].glyphAdvance : 0);
        widest = std::max(widest, advances[i]);
    }
    const double excess = (own ? HIDDEN_SPACE_BEYOND_OWN : HIDDEN_SPACE_EXCESS) * spaceWidth(f.em, spaceAdjustPerc);
    // No advance exceeds the median by more than `excess` unless the median lies below
    // widest - excess, that is unless more than half the advances do. Counting them is far
    // cheaper than finding the median, and most fragments hide no space. (The rounded
    // difference is checked too, so that the shortcut never decides otherwise than the
    // comparison below would.)
    const double lowest = widest - excess;
    size_t below = 0;
    for (const double advance : advances)
        below += advance < lowest;
    if (below < advances.size() / 2 + 1 && widest - lowest <= excess)
        return;
    std::vector<double>& sorted = scratch.sorted;
    sorted.assign(advances.begin(), advances.end());
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    auto hidesSpace = [&](size_t i) {
        return advances[i] - median > excess && !isSpace(f.chars[i].ch) && !isSpace(f.chars[i + 1].ch);
    };
    bool any = false;
    for (size_t i = 0; i < advances.size() && !any; ++i)
        any = hidesSpace(i);
    if (!any)
        return;
    std::vector<PlacedChar> out;
    out.reserve(f.chars.size() + 8);
    for (size_t i = 0; i < f.chars.size(); ++i) {
        out.push_back(f.chars[i]);
        if (i < advances.size() && hidesSpace(i)) {
            PlacedChar space;
            space.ch = U' ';
            space.start = f.chars[i].start + (own ? f.chars[i].glyphAdvance : 0) + median;
            space.end = f.chars[i + 1].start;
            space.centre = f.chars[i].centre;
            space.inserted = true;
            out.push_back(space);
        }
    }
    f.chars = std::move(out);
}

// Earlier fragments by text and by a cell of their start, so that a shadow is looked for
// only among fragments that could be its original, however long the page. The cells
// come in levels of doubling size; a fragment is looked for in the 3 x 3 cells of the
// first level whose cells are as large as its shadow offset, so a huge font costs no
// more look-ups than a small one. A level is filled the first time a search needs it;
// after that every fragment goes into it too. A search compares at most MAX_COMPARED
// candidates: a shadow lies next to its original, so only a hostile page gets there.
class ShadowIndex {
public:
    // text: f.text(); earlier: the fragments added so far, by their index.
    bool isShadow(const Fragment& f, const std::u32string& text, const std::vector<Fragment>& earlier)
    {
        const auto id = texts_.find(text);
        if (id == texts_.end())
            return false;
        const size_t level = levelFor(SHADOW_OFFSET_EM * f.em);
        fill(level);
        const double size = cellSize(level);
        const int64_t cx = cell(f.start(), size), cy = cell(f.baseline, size);
        size_t compared = 0;
        for (int64_t x = cx - 1; x <= cx + 1; ++x) {
            for (int64_t y = cy - 1; y <= cy + 1; ++y) {
                const auto it = cells_.find(Key{id->second, level, x, y});
                if (it == cells_.end())
                    continue;
                for (size_t i : it->second) {
                    if (++compared > MAX_COMPARED)
                        return false;
                    if (isShadowOf(f, earlier[i]))
                        return true;
                }
            }
        }
        return false;
    }
    // index: the fragment's place among the earlier ones.
    void add(const Fragment& f, std::u32string text, size_t index)
    {
        const uint32_t id = texts_.try_emplace(std::move(text), static_cast<uint32_t>(texts_.size())).first->second;
        entries_.push_back(Entry{id, f.start(), f.baseline, index});
        for (size_t level = 0; level < filled_.size(); ++level)
            if (filled_[level])
                insert(entries_.back(), level);
    }

private:
    static constexpr double CELL = 100;  // 1 mm, the finest level
    static constexpr size_t LEVELS = 40;
    static constexpr size_t MAX_COMPARED = 256;

    struct Entry {
        uint32_t text;
        double start, baseline;
        size_t index;
    };
    struct Key {
        uint32_t text;
        size_t level;
        int64_t x, y;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& k) const
        {
            return std::hash<uint64_t>()((uint64_t{k.text} << 6) ^ k.level) ^ (std::hash<int64_t>()(k.x) * 31) ^
                   (std::hash<int64_t>()(k.y) * 1000003);
        }
    };

    static double cellSize(size_t level) { return std::ldexp(CELL, static_cast<int>(level)); }
    static size_t levelFor(double offset)
    {
        size_t level = 0;
        while (level + 1 < LEVELS && cellSize(level) < offset)
            ++level;
        return level;
    }
    // Clamped: positions far off the page must not overflow the cell number.
    static int64_t cell(double v, double size)
    {
        return static_cast<int64_t>(std::clamp(std::floor(v / size), -1e12, 1e12));
    }

    void insert(const Entry& e, size_t level)
    {
        const double size = cellSize(level);
        cells_[Key{e.text, level, cell(e.start, size), cell(e.baseline, size)}].push_back(e.index);
    }
    void fill(size_t level)
    {
        if (filled_.size() <= level)
            filled_.resize(level + 1, false);
        if (filled_[level])
            return;
        filled_[level] = true;
        for (const Entry& e : entries_)
            insert(e, level);
    }

    std::unordered_map<std::u32string, uint32_t> texts_;
    std::vector<Entry> entries_;
    std::vector<bool> filled_;
    std::unordered_map<Key, std::vector<size_t>, KeyHash> cells_;
};

} // namespace

double spaceWidth(double em, int32_t spaceAdjustPerc)
{
    return std::max(0.28 * em * (100.0 + spaceAdjustPerc) / 100.0, 0.05 * em);
}

std::u32string Fragment::text() const
{
    std::u32string out;
    out.reserve(chars.size());
    for (const PlacedChar& c : chars)
        out.push_back(c.ch);
    return out;
}

emf::PointD turned(emf::PointD page, double angle)
{
    const double a = angle * PI / 180;
    // Rotating the page by +angle (counter-clockwise on a y-down page) lays the baseline on x.
    return {page.x * std::cos(a) - page.y * std::sin(a), page.x * std::sin(a) + page.y * std::cos(a)};
}

std::vector<Fragment> makeFragments(const std::vector<emf::TextRun>& runs, const TextSettings& settings)
{
    std::vector<Fragment> out;
    out.reserve(runs.size());
    ShadowIndex shadows;
    for (const emf::TextRun& run : runs) {
        Fragment f = fromRun(run);
        if (settings.trimFrags)
            trim(f);
        if (f.chars.empty())
            continue;
        if (settings.detectShadows) {
            std::u32string text = f.text();
            if (shadows.isShadow(f, text, out))
                continue;
            shadows.add(f, std::move(text), out.size());
        }
        out.push_back(std::move(f));
    }
    // After the shadow search, which compares the characters as drawn.
    if (!settings.noSpacesInFrags) {
        AdvanceScratch scratch;
        for (Fragment& f : out)
            insertHiddenSpaces(f, settings.spaceAdjustPerc, scratch);
    }
    return out;
}

} // namespace vlmeta

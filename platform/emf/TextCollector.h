#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/emf/ByteView.h"
#include "platform/emf/DcState.h"
#include "platform/emf/GlyphMap.h"
#include "platform/emf/Header.h"
#include "platform/emf/RecordWalker.h"
#include "platform/emf/TextRecords.h"

namespace emf {

// One character placed on the page. Page units are 0.01 mm from the top-left corner of
// the header's frame, y downwards.
struct TextChar {
    char32_t ch = 0;
    PointD origin;         // on the baseline, page units
    double advance = 0;    // distance to the next character's origin, page units
    double glyphAdvance = 0;  // the glyph's own advance in its face, page units; 0 unknown
};

// The characters of one string of a text record.
struct TextRun {
    std::vector<TextChar> chars;
    PointD reference;      // the record's reference point (or the current position), page units
    double emHeight = 0;   // font size, page units
    double angle = 0;      // direction of the baseline, degrees counter-clockwise on the page
    uint32_t textAlign = 0;
    uint32_t color = 0;
    LogFont font;

    std::u32string text() const;
};

struct TextOptions {
    GlyphMap* glyphs = nullptr;  // null: glyph-index text gives U+FFFD
    Diagnostics diagnostics;
};

// The text layout of a page: feed it the page's records in order (state records and text
// records; others are ignored) and take the runs. The vertical metrics of a face are not
// read: the baseline lies ASCENT em below a top-aligned reference and DESCENT em above a
// bottom-aligned one.
class TextCollector {
public:
    static constexpr double ASCENT = 0.9;
    static constexpr double DESCENT = 0.2;
    // Size used for a font of height 0.
    static constexpr double DEFAULT_POINTS = 12.0;

    TextCollector(const Header& header, TextOptions options);

    // Throws EmfError for a record that does not hold what its type requires.
    void play(const Record& record);

    const DcState& state() const { return dc_; }
    DcState& state() { return dc_; }
    std::vector<TextRun> takeRuns() { return std::move(runs_); }

private:
    void layout(const TextString& s);

    Header header_;
    TextOptions options_;
    DcState dc_;
    std::vector<TextRun> runs_;
    // Working space of layout, reused from run to run.
    std::vector<TextString> strings_;
};

struct PageText {
    Header header;
    std::vector<TextRun> runs;
};

// Reads the header and walks every record of `page` through a TextCollector.
// Throws EmfError for a page that cannot be read.
PageText collectText(ByteView page, const TextOptions& options = {});

} // namespace emf

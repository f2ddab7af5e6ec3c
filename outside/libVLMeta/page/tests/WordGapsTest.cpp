// Words of proportional fonts drawn by emfgen with the glyphs' own advances, as printer
// drivers write them, read back through the page text pipeline the way captured pages are
// read (glyph advances known from the installed fonts). Wide glyphs beside narrow ones
// are no word gap; a space, drawn or hidden in the advances or left between two records,
// is exactly one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "outside/libVLMeta/page/Blocks.h"
#include "outside/libVLMeta/page/PageExtraction.h"
#include "platform/emf/TextCollector.h"
#include "platform/emf/tests/PageFixture.h"
#include "platform/fonts/GlyphResolver.h"
#include "servicelib/cfg/ExtractPreset.h"
#include "tests/tools/emfgen/GlyphAdvances.h"

namespace {

using namespace emftest;

// How the words of a line reach the page.
enum class Drawing {
    SpacesDrawn,     // one record, the spaces as characters
    SpacesInAdvance, // one record without spaces: the advance before each word holds it
    RecordPerWord,   // one record per word, placed where the spaces leave it
};

struct Case {
    std::string face;
    int height;  // em height, device pixels of the 300-dpi page
    std::vector<std::string> words;
};

std::u16string units(const std::string& ascii)
{
    return std::u16string(ascii.begin(), ascii.end());
}

std::string numbers(const std::vector<uint32_t>& values)
{
    std::string out;
    for (uint32_t v : values)
        out += (out.empty() ? "" : ",") + std::to_string(v);
    return "[" + out + "]";
}

std::string description(const Case& c, Drawing drawing)
{
    emfgen::FontChoice font;
    font.face = c.face;
    font.height = -c.height;
    const double point12 = 12.0 / 72.0 * 300;
    const uint32_t space = emfgen::glyphAdvances(font, u" ", false, point12).at(0);
    std::string records = R"({"op":"align","mode":24},{"op":"font","height":)" + std::to_string(-c.height) +
                          R"(,"face":")" + c.face + "\"}";
    const int x = 300, y = 800;
    auto text = [&](int at, const std::string& s, const std::string& dx) {
        records += R"(,{"op":"text","x":)" + std::to_string(at) + R"(,"y":)" + std::to_string(y) + R"(,"text":")" +
                   s + "\"" + (dx.empty() ? "" : R"(,"dx":)" + dx) + "}";
    };
    std::string joined;
    for (const std::string& w : c.words)
        joined += (joined.empty() ? "" : " ") + w;
    switch (drawing) {
    case Drawing::SpacesDrawn:
        text(x, joined, "");
        break;
    case Drawing::SpacesInAdvance: {
        std::string glued;
        std::vector<uint32_t> dx;
        for (size_t i = 0; i < c.words.size(); ++i) {
            std::vector<uint32_t> own = emfgen::glyphAdvances(font, units(c.words[i]), false, point12);
            if (i + 1 < c.words.size())
                own.back() += space;
            glued += c.words[i];
            dx.insert(dx.end(), own.begin(), own.end());
        }
        text(x, glued, numbers(dx));
        break;
    }
    case Drawing::RecordPerWord: {
        int at = x;
        for (const std::string& w : c.words) {
            text(at, w, "");
            for (uint32_t a : emfgen::glyphAdvances(font, units(w), false, point12))
                at += static_cast<int>(a);
            at += static_cast<int>(space);
        }
        break;
    }
    }
    return "{\"records\":[" + records + "]}";
}

// The page's lines as the reader joins them (segments split by a vertical tab).
std::vector<std::string> lineTexts(const std::string& page)
{
    fonts::GlyphResolver glyphs;
    emf::TextOptions options;
    options.glyphs = &glyphs;
    const emf::PageText text = emf::collectText(emf::ByteView(page), options);
    vlmeta::PageExtraction extraction(Cfg::ExtractPreset{});
    extraction.setText(text.runs);
    std::vector<std::string> out;
    for (const vlmeta::Block& block : extraction.blocks()) {
        for (const vlmeta::BlockLine& line : block.lines) {
            std::string s;
            for (size_t i = 0; i < line.segments.size(); ++i) {
                if (i)
                    s += '\v';
                for (char32_t ch : line.segments[i].text())
                    s += ch < 0x80 ? static_cast<char>(ch) : '?';
            }
            out.push_back(s);
        }
    }
    return out;
}

TEST(WordGaps, ProportionalGlyphsAreNoGapAndOneSpaceIsOne)
{
    const std::vector<std::vector<std::string>> lines = {
        {"1", "Main", "Street"},
        {"Customer", "Number"},
        {"Mim", "WWW", "illumination", "mil"},
        {"Anna", "Lee"},
    };
    std::vector<Case> cases;
    for (const char* face : {"DejaVu Sans", "Liberation Serif", "Nimbus Sans Narrow"})
        for (int height : {30, 50, 100})
            for (const std::vector<std::string>& words : lines)
                cases.push_back({face, height, words});
    for (const Case& c : cases) {
        for (Drawing drawing : {Drawing::SpacesDrawn, Drawing::SpacesInAdvance, Drawing::RecordPerWord}) {
            std::string expected;
            for (const std::string& w : c.words)
                expected += (expected.empty() ? "" : " ") + w;
            SCOPED_TRACE(c.face + " " + std::to_string(c.height) + " drawing " +
                         std::to_string(static_cast<int>(drawing)) + ": " + expected);
            EXPECT_EQ(lineTexts(pageBytes(description(c, drawing))), std::vector<std::string>{expected});
        }
    }
}

} // namespace

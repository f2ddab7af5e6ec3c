// A page that our own page builder did not write (emfgen writes it through an EMF writer
// that is not ours) taken through the whole text pipeline: text runs, lines, blocks, the
// address zone, its field and the letters of a two-page mailing. Where every character
// lies after the layout is compared with an oracle that is not ours either: the SVG text
// positions of emf2svg-conv. The converter gives one position per text record, so the
// page draws each character with a record of its own, as some applications print.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLLetter.h"
#include "outside/libVLMeta/page/Letters.h"
#include "outside/libVLMeta/page/PageExtraction.h"
#include "outside/libVLMeta/page/ZoneText.h"
#include "platform/emf/TextCollector.h"
#include "platform/emf/tests/SvgOracle.h"
#include "servicelib/cfg/ExtractPreset.h"
#include "servicelib/cfg/ExtractZone.h"

namespace {

using namespace emftest;

constexpr int PITCH = 26;  // pixels from one character's origin to the next one's

// Lines of text drawn character by character (spaces leave their place empty), baseline
// aligned, at (x, y) device pixels of the default A4 page at 300 dpi.
struct TextLine {
    int x, y;
    std::string text;
};

std::string description(const std::vector<TextLine>& lines)
{
    std::string records = R"({"op":"align","mode":24},{"op":"font","height":-50,"face":"DejaVu Sans"})";
    for (const TextLine& line : lines) {
        for (size_t i = 0; i < line.text.size(); ++i) {
            if (line.text[i] == ' ')
                continue;
            records += R"(,{"op":"text","advance":20,"x":)" + std::to_string(line.x + static_cast<int>(i) * PITCH) +
                       R"(,"y":)" + std::to_string(line.y) + R"(,"text":")" + line.text[i] + "\"}";
        }
    }
    return "{\"records\":[" + records + "]}";
}

// A letter page: the address where the address zone looks (45 mm / 62 mm), a body below.
std::vector<TextLine> letterPage(const std::vector<std::string>& address)
{
    std::vector<TextLine> lines;
    int y = 777;
    for (const std::string& text : address) {
        lines.push_back({531, y, text});
        y += 60;
    }
    lines.push_back({300, 1500, "Dear customer, your order has been sent."});
    lines.push_back({300, 1560, "Kind regards"});
    return lines;
}

std::shared_ptr<Cfg::ExtractPreset> addressPreset()
{
    auto zones = std::make_shared<Cfg::ExtractZones>();
    zones->emplace_back("_Address", Cfg::ExtractZone::Fields{Cfg::ExtractField::DefPostal()});
    return std::make_shared<Cfg::ExtractPreset>(false, false, false, zones);
}

// Every laid-out character of the blocks, matched with an oracle element of the same
// character at the same place (within a device pixel); each element is used once.
void expectCharactersWhereTheOracleDrawsThem(const std::vector<vlmeta::Block>& blocks,
                                             const std::vector<OracleText>& oracle, const emf::Header& header,
                                             size_t expectedChars)
{
    const double perPixelX = header.hundredthsMmPerPixelX();
    const double perPixelY = header.hundredthsMmPerPixelY();
    std::vector<bool> used(oracle.size(), false);
    size_t compared = 0;
    for (const vlmeta::Block& block : blocks) {
        for (const vlmeta::BlockLine& line : block.lines) {
            for (const vlmeta::Segment& segment : line.segments) {
                for (const vlmeta::PlacedChar& c : segment.chars) {
                    if (c.inserted)
                        continue;
                    ++compared;
                    bool found = false;
                    for (size_t i = 0; i < oracle.size() && !found; ++i) {
                        const OracleText& t = oracle[i];
                        if (used[i] || t.text.size() != 1 || static_cast<char32_t>(t.text[0]) != c.ch)
                            continue;
                        const double x = t.x * perPixelX - header.frame.left;
                        const double y = t.y * perPixelY - header.frame.top;
                        if (std::fabs(c.start - x) <= perPixelX && std::fabs(line.baseline - y) <= perPixelY)
                            used[i] = found = true;
                    }
                    EXPECT_TRUE(found) << "'" << static_cast<char>(c.ch) << "' laid out at " << c.start << ", "
                                       << line.baseline;
                }
            }
        }
    }
    EXPECT_EQ(compared, expectedChars);
}

size_t drawnChars(const std::vector<TextLine>& lines)
{
    size_t n = 0;
    for (const TextLine& line : lines)
        for (char ch : line.text)
            n += ch != ' ';
    return n;
}

TEST(EmfgenPageOracle, CharactersFieldsAndLettersOfAPageWeDidNotWrite)
{
    const std::vector<std::vector<std::string>> addresses = {
        {"Anna Lee", "1 Main Street", "Leeds LS1 1AA"},
        {"Bob Smith", "22 High Road", "York YO1 7HH"},
    };
    const std::shared_ptr<Cfg::ExtractPreset> preset = addressPreset();
    vlmeta::DocumentPageFields fields;
    TempDir dir;
    for (size_t p = 0; p < addresses.size(); ++p) {
        SCOPED_TRACE("page " + std::to_string(p + 1));
        const std::vector<TextLine> lines = letterPage(addresses[p]);
        const std::filesystem::path file = writePage(dir, "letter" + std::to_string(p), description(lines));
        const emf::PageText text = emf::collectText(emf::ByteView(readFile(file)));
        const std::vector<OracleText> oracle = convertWithOracle(file, dir);
        ASSERT_EQ(oracle.size(), drawnChars(lines));

        vlmeta::PageExtraction extraction(preset);
        extraction.setText(text.runs);
        expectCharactersWhereTheOracleDrawsThem(extraction.blocks(), oracle, text.header, drawnChars(lines));

        // The address zone keeps the address block alone, its characters where the oracle
        // draws them too.
        const Cfg::ExtractZone& zone = preset->zones().front();
        const std::vector<vlmeta::Block> zoneBlocks =
            vlmeta::zoneBlocks(extraction.blocks(), zone, vlmeta::textSettingsOf(*preset).maxLineDistance);
        expectCharactersWhereTheOracleDrawsThem(zoneBlocks, oracle, text.header,
                                                drawnChars(std::vector<TextLine>(lines.begin(), lines.begin() + 3)));

        const std::string address = addresses[p][0] + "\n" + addresses[p][1] + "\n" + addresses[p][2];
        std::vector<vlmeta::PageFieldValue> values = extraction.extractPageFields();
        ASSERT_EQ(values.size(), 1u);
        ASSERT_TRUE(values[0].found);
        EXPECT_EQ(values[0].value->strVal(), address);
        fields.push_back(std::move(values));
    }

    auto job = std::make_shared<CVLJob>("oracle");
    auto doc = std::make_shared<CVLDocument>("letters");
    for (size_t p = 0; p < addresses.size(); ++p)
        doc->getSection(0)->addPage(CVLPage::create("DDT32000" + std::to_string(p + 1) + ".TDD"), false);
    job->addLettersDoc(doc);
    job->extractPreset() = *preset;
    vlmeta::makeLetters(*job, {fields});
    ASSERT_EQ(job->getLetterCount(), 2u);
    for (size_t l = 0; l < 2; ++l) {
        const CVLLetter* letter = job->letter(l);
        EXPECT_EQ(letter->pageCount(false, true), 1u);
        ASSERT_EQ(letter->fields.size(), 1u);
        EXPECT_EQ(letter->fields.begin()->second.strVal(),
                  addresses[l][0] + "\n" + addresses[l][1] + "\n" + addresses[l][2]);
    }
}

} // namespace

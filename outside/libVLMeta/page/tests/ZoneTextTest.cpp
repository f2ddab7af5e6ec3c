// Zone texts and fields from laid-out page text: which blocks a zone takes by rectangle
// or point, what restriction and combination keep, and how wide a field's match is.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "outside/libVLMeta/page/PageExtraction.h"
#include "servicelib/cfg/ExtractPreset.h"
#include "servicelib/cfg/ExtractZone.h"

namespace {

constexpr double EM = 400;       // 4 mm type
constexpr double ADVANCE = 200;  // 2 mm a character

// A run of `text` whose baseline starts at (x, y), in page units (0.01 mm).
emf::TextRun run(const std::u32string& text, double x, double y, double advance = ADVANCE)
{
    // Places the characters at a fixed pitch, spaces included: "Anna Lee" from x = 4500 covers
    // 4500 to 6100, its last character starting at 5900.
    emf::TextRun r;
    r.emHeight = EM;
    r.reference = {x, y};
    for (size_t i = 0; i < text.size(); ++i)
        r.chars.push_back({text[i], {x + advance * static_cast<double>(i), y}, advance});
    return r;
}

// An address at 45 mm / 62 mm, an invoice block to its right on the same baselines, a
// salutation close below the address, and a page number far away.
std::vector<emf::TextRun> letterPage()
{
    // Left and right column alternate in the list, so the expected texts come out only if blocks
    // are formed by position and not by the order of the runs. The address lines are 500 apart,
    // while the salutation follows after 1400 and so stays a block of its own.
    return {run(U"Anna Lee", 4500, 6600),      run(U"Invoice 42", 12000, 6600), run(U"1 Main Street", 4500, 7100),
            run(U"Date 1 May", 12000, 7100),  run(U"Springfield", 4500, 7600), run(U"Dear Anna,", 4500, 9000),
            run(U"Page 1", 18000, 28000)};
}

std::shared_ptr<Cfg::ExtractPreset> presetWith(Cfg::ExtractZone zone)
{
    auto zones = std::make_shared<Cfg::ExtractZones>();
    zones->push_back(std::move(zone));
    return std::make_shared<Cfg::ExtractPreset>(false, false, false, zones);
}

std::string zoneText(const Cfg::ExtractZone& zone, const std::vector<emf::TextRun>& runs)
{
    // The same zone serves twice: inside the preset the page is built with, and as the argument
    // that selects the text.
    vlmeta::PageExtraction page(*presetWith(zone));
    page.setText(runs);
    return page.zoneText(zone).text();
}

Cfg::ExtractZone boxZone(Cfg::Rect box, Cfg::CombineBlocksMethod combine, Cfg::RestrictZoneLocation restrict)
{
    // The empty field list is enough here, since these cases read the zone's text and extract no
    // fields.
    return Cfg::ExtractZone("_Address", {}, box, combine, restrict);
}

Cfg::ExtractZone pointZone(int32_t x, int32_t y, Cfg::CombineBlocksMethod combine = Cfg::COMBINE_BLOCKS_NONE)
{
    // Starts as a zone without a rectangle, so that the point set next decides which block is
    // taken.
    Cfg::ExtractZone zone("_Address", {});
    zone.setMostProbablePoint(Cfg::Point(x, y));
    zone.setCombineBlocks(combine);
    return zone;
}

// Expected block texts, with a line feed between the lines of a block and none at the end.
const std::string ADDRESS = "Anna Lee\n1 Main Street\nSpringfield";
const std::string INVOICE = "Invoice 42\nDate 1 May";

TEST(ZoneText, RectanglesPointsRestrictionAndCombination)
{
    using namespace Cfg;
    // Left, top, right, bottom. The box holds the baselines 6600 and 7100 but not 7600, and its
    // right edge at 5200 cuts through both lines, so whole blocks, whole segments and single
    // characters each give a different text.
    const Rect topOfAddress(4000, 6000, 5200, 7200);
    // Reaches from the address over to the invoice block, but only at the height of their first
    // lines; the expected texts still contain the lower lines, because blocks are taken whole.
    const Rect acrossTheTop(4000, 6000, 14000, 6700);
    struct Case {
        const char* name;
        ExtractZone zone;
        std::string text;
    };
    // With characters restricted to the box, four are left of each line: they start at 4500, 4700,
    // 4900 and 5100, and the fifth at 5300 lies beyond 5200. The fourth ends at 5300 and still
    // counts. Expansion adds the salutation below the blocks taken, but never the page number at
    // 28000.
    const std::vector<Case> cases = {
        {"rectangle, whole blocks", boxZone(topOfAddress, COMBINE_BLOCKS_NONE, RESTRICT_ZONE_NONE), ADDRESS},
        {"rectangle, segments inside",
         boxZone(topOfAddress, COMBINE_BLOCKS_NONE, RESTRICT_ZONE_EXTERNAL_FRAGMENTS), "Anna Lee\n1 Main Street"},
        {"rectangle, characters inside", boxZone(topOfAddress, COMBINE_BLOCKS_NONE, RESTRICT_ZONE_ALL_EXTERNAL_TEXT),
         "Anna\n1 Ma"},
        {"two blocks, first only", boxZone(acrossTheTop, COMBINE_BLOCKS_NONE, RESTRICT_ZONE_NONE), ADDRESS},
        {"two blocks, combined", boxZone(acrossTheTop, COMBINE_BLOCKS_IGNORE_BLANK_LINES, RESTRICT_ZONE_NONE),
         ADDRESS + "\n" + INVOICE},
        {"two blocks, combined and expanded", boxZone(acrossTheTop, COMBINE_BLOCKS_AND_EXPAND, RESTRICT_ZONE_NONE),
         ADDRESS + "\n" + INVOICE + "\nDear Anna,"},
        {"rectangle over nothing", boxZone(Rect(100, 100, 900, 900), COMBINE_BLOCKS_NONE, RESTRICT_ZONE_NONE), ""},
        {"default point", ExtractZone("_Address", {}), ADDRESS},
        {"point inside", pointZone(5000, 7000), ADDRESS},
        {"point near", pointZone(3000, 6000), ADDRESS},
        {"point too far", pointZone(500, 500), ""},
        {"point, expanded", pointZone(4500, 6200, COMBINE_BLOCKS_AND_EXPAND), ADDRESS + "\nDear Anna,"},
    };
    // Each case gets a fresh page, so no result depends on an earlier one; the name tells which
    // row failed.
    for (const Case& c : cases)
        EXPECT_EQ(zoneText(c.zone, letterPage()), c.text) << c.name;
}

TEST(ZoneText, SegmentsOfOneLineAreKeptApartInTheText)
{
    // Two columns under one heading: one block, but too far apart to be one segment.
    const std::vector<emf::TextRun> runs = {run(U"Items ordered this week", 4500, 6600), run(U"Qty", 4500, 7100),
                                            run(U"12", 6500, 7100)};
    // The heading runs from 4500 to 9100 and spans both columns. "Qty" ends at 5100 and "12"
    // starts at 6500, a gap of 3.5 em, so the two share a line but are divided by a vertical tab
    // instead of a space.
    EXPECT_EQ(zoneText(Cfg::ExtractZone("_Address", {}), runs), "Items ordered this week\nQty\v12");
}

Cfg::ExtractZone addressZone(std::vector<Cfg::ExtractField> fields)
{
    // Has neither rectangle nor point, so the zone's default point applies, which finds a block
    // starting at (4500, 6600) as in the cases above.
    return Cfg::ExtractZone("_Address", std::move(fields));
}

TEST(PageFields, PostalAddressWiderThanItsFieldIsRejected)
{
    // The text is the same in both passes, so only the advance can decide whether the address is
    // found. The two widths lie on either side of the field's limit.
    for (const auto& [advance, found] : {std::pair{300.0, false}, std::pair{278.0, true}}) {
        SCOPED_TRACE(advance);
        // Fifty characters: a line of 150 mm or 139 mm.
        const std::vector<emf::TextRun> runs = {
            run(U"Anna Lee, Head of Procurement, Northern Division 7", 4500, 6600, advance),
            run(U"1 Main Street", 4500, 7100, advance)};
        const auto preset = presetWith(addressZone({Cfg::ExtractField::DefPostal()}));
        vlmeta::PageExtraction page(*preset);
        page.setText(runs);
        const std::vector<vlmeta::PageFieldValue> values = page.extractPageFields();
        // A rejected field still gives its entry, with name and recipient flag set and only
        // `found` false; the value is looked at only when it was found.
        ASSERT_EQ(values.size(), 1u);
        EXPECT_EQ(values[0].name, "postal");
        EXPECT_TRUE(values[0].recipientAddress);
        EXPECT_EQ(values[0].found, found);
        if (found) {
            ASSERT_TRUE(values[0].value);
            EXPECT_EQ(values[0].value->strVal(), "Anna Lee, Head of Procurement, Northern Division 7\n1 Main Street");
            EXPECT_TRUE(values[0].value->isValid());
        }
    }
}

TEST(PageFields, FieldIgnoringFontMetricsConsumesItsMatch)
{
    for (const bool ignoreMetrics : {true, false}) {
        SCOPED_TRACE(ignoreMetrics);
        // The outer parentheses belong to the raw string; the inner ones form the group VAL, which
        // supplies the field's value.
        json::Object first{{"name", "first"}, {"value_extract", R"((?<VAL>Ref \d+))"},
                           {"ignore_font_metrics", ignoreMetrics}};
        // Has the same expression as the first field, so its value shows whether the first match
        // is still in the text.
        json::Object second{{"name", "second"}, {"value_extract", R"((?<VAL>Ref \d+))"}};
        const auto preset = presetWith(addressZone({Cfg::ExtractField(first), Cfg::ExtractField(second)}));
        vlmeta::PageExtraction page(*preset);
        page.setText({run(U"Ref 123", 4500, 6600), run(U"Ref 456", 4500, 7100)});
        const std::vector<vlmeta::PageFieldValue> values = page.extractPageFields();
        ASSERT_EQ(values.size(), 2u);
        // Must stop the test on failure, as the values are dereferenced below.
        ASSERT_TRUE(values[0].found && values[1].found);
        EXPECT_EQ(values[0].value->strVal(), "Ref 123");
        // Cut out, the first match leaves the second field the next one.
        EXPECT_EQ(values[1].value->strVal(), ignoreMetrics ? "Ref 456" : "Ref 123");

        // Extracting again from the same page still gives both fields, whether or not the first
        // run cut its match out.
        const Cfg::ExtractedFields fields = page.extractFields();
        EXPECT_EQ(fields.size(), 2u);
    }
}

TEST(PageFields, ExpressionWithoutValueGroupFailsTheExtraction)
{
    // "Ref" does occur in the page text, so the missing group is what fails. The error is expected
    // from the extraction itself: building the field, the preset and the page must not throw.
    const auto preset = presetWith(addressZone({Cfg::ExtractField(json::Object{{"name", "x"}, {"value_extract", "Ref"}})}));
    vlmeta::PageExtraction page(*preset);
    page.setText({run(U"Ref 123", 4500, 6600)});
    EXPECT_THROW(page.extractPageFields(), std::runtime_error);
}

} // namespace

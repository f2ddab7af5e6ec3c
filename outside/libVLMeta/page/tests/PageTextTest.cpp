// A stored page read end to end: rebuilt with the font embedded on an earlier page, its
// text laid out and its address field extracted through the page's own extraction.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/page/PageExtraction.h"
#include "outside/libVLMeta/page/PageNumber.h"
#include "outside/libVLMeta/page/StoredPages.h"
#include "outside/libVLMeta/page/tests/StoredPageBuilder.h"
#include "platform/fonts/GlyphResolver.h"
#include "servicelib/cfg/ExtractPreset.h"
#include "servicelib/cfg/ExtractZone.h"

namespace {

using namespace pagetest;

// Device pixels of the fixture's header are 0.0847 mm: (531, 732) is 45 mm / 62 mm.
std::vector<Item> address(const std::u16string& name, const std::u16string& street)
{
    return {plain(textOut(531, 732, name)), plain(textOut(531, 782, street))};
}

TEST(PageText, AddressOfAPageUsingAFontEmbeddedOnAnEarlierPage)
{
    const std::string fontRecord = font(u"Vellomar Sans");
    std::vector<Item> first = {embedded(fontRecord, "not an sfnt", 1, 1), plain(selectObject(1))};
    for (Item& i : address(u"Anna Lee", u"1 Main Street"))
        first.push_back(i);
    std::vector<Item> second = {fontReference(fontRecord, 1, 1), plain(selectObject(1))};
    for (Item& i : address(u"Bob Smith", u"2 High Road"))
        second.push_back(i);

    auto doc = std::make_shared<CVLDocument>("letters");
    doc->id = "DOC1";
    uint32_t number = 0;
    for (const Page& p : {makePage(first), makePage(second)}) {
        auto page = CVLPage::create(vlmeta::pageDataName(++number));
        page->setData(SharedMemBuffer::copyOf(p.stored.data(), p.stored.size()));
        doc->getSection(0)->addPage(page, false);
    }

    auto zones = std::make_shared<Cfg::ExtractZones>();
    zones->emplace_back("_Address", Cfg::ExtractZone::Fields{Cfg::ExtractField::DefPostal()});
    const Cfg::ExtractPreset preset(false, false, false, zones);

    fonts::GlyphResolver glyphs;
    CVLPage& page = *doc->sect(0)->pages[1];
    page.setupExtraction(preset);
    ASSERT_NE(page.pExtraction(), nullptr);
    const std::vector<emf::TextRun> runs = vlmeta::readPageText(*doc, page, glyphs);
    ASSERT_EQ(runs.size(), 2u);
    // The referenced font (40 pixels) sets the size, not the default 12 points.
    EXPECT_NEAR(runs[0].emHeight, 40 * 21000.0 / 2480, 1);

    page.pExtraction()->setText(runs);
    const Cfg::ExtractedFields fields = page.pExtraction()->extractFields();
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields.begin()->second.strVal(), "Bob Smith\n2 High Road");
    EXPECT_TRUE(fields.begin()->second.isValid());
}

} // namespace

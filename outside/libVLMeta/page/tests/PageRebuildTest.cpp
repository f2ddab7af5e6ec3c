// Stored pages whose records were replaced by references to records of earlier pages,
// embedded fonts and wrapped private records, rebuilt back to the page as captured.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/page/PageNumber.h"
#include "outside/libVLMeta/page/PageRebuild.h"
#include "outside/libVLMeta/page/StoredPages.h"
#include "platform/emf/CustomComment.h"
#include "platform/emf/PageCheck.h"
#include "platform/emf/RecordTypes.h"
#include "outside/libVLMeta/page/tests/StoredPageBuilder.h"

namespace {

using emf::ByteView;
using emf::CommentKind;
using namespace pagetest;

// The length is given explicitly because the text contains zero bytes, at which a plain conversion
// would stop. 31 bytes is one short of whole 32-bit words, so the padding shows in the result.
const std::string FONT_FILE = std::string("\0\1\0\0 a font file of an odd size", 31);
const std::string FONT = font(u"Vellomar Sans");
// The 12 is the byte count of the three words that follow it.
const std::string FOREIGN = record(emf::rec::GDICOMMENT, u32s({12, 0x56454C4D, 0x00070004, 9}));

// Page 1 holds the logo, an embedded font and an escape; pages 2 and 3 refer to them,
// page 3 also to its own earlier record and wraps a private record from elsewhere.
std::vector<Page> threePages()
{
    // References name a page and a record number, and not every record is counted: on page 1 the
    // logo is 1, the font 2 and the escape 3, while the text colour has no number. On page 3 the
    // logo reference itself takes number 1, so the escape after it is number 2. The last argument
    // of cached is how many leading bytes the page keeps, which for the logo include its position.
    return {
        makePage({plain(textColour(0xFF)), plain(logo(10, 10)), embedded(FONT, FONT_FILE, 1, 2),
                  plain(escape(0x1001, "job data"))}),
        makePage({cached(logo(500, 900), 1, 1, 80), fontReference(FONT, 1, 2), plain(textColour(0x00FF00))}),
        makePage({cached(logo(20, 3000), 1, 1, 80), plain(escape(0x1002, "tray 2..")),
                  cached(escape(0x1002, "tray 2.."), 3, 2, 12), wrapped(FOREIGN)}),
    };
}

// Names the pages from 1 in the order given, so pages[0] is the page that references call page 1.
// Each page gets its own copy of the stored bytes, so the argument may be a temporary.
std::shared_ptr<CVLDocument> storedDocument(const std::vector<Page>& pages)
{
    auto doc = std::make_shared<CVLDocument>("letters");
    doc->id = "DOC1";
    for (size_t i = 0; i < pages.size(); ++i) {
        auto page = CVLPage::create(vlmeta::pageDataName(static_cast<uint32_t>(i + 1)));
        page->setData(SharedMemBuffer::copyOf(pages[i].stored.data(), pages[i].stored.size()));
        doc->getSection(0)->addPage(page, false);
    }
    return doc;
}

TEST(PageRebuild, ReferencedRecordsFontsAndWrappedRecordsComeBackAsCaptured)
{
    const std::vector<Page> pages = threePages();
    const auto doc = storedDocument(pages);
    for (size_t i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        // Makes sure the fixture really replaced something; with equal bytes the comparison below
        // would pass without any rebuilding.
        ASSERT_NE(pages[i].stored, pages[i].original);
        const vlmeta::RebuiltPage rebuilt = vlmeta::rebuildLoadedPage(*doc, *doc->sect(0)->pages[i]);
        EXPECT_EQ(rebuilt.bytes, pages[i].original);
        EXPECT_TRUE(rebuilt.checked);
    }

    // Both the page embedding the font and the one referring to it carry its file, at
    // the font record.
    for (size_t i : {0, 1}) {
        const vlmeta::RebuiltPage rebuilt = vlmeta::rebuildLoadedPage(*doc, *doc->sect(0)->pages[i]);
        ASSERT_EQ(rebuilt.fonts.size(), 1u);
        // Records are whole words, so the file comes back padded with zeros.
        EXPECT_EQ(rebuilt.fonts[0].file, FONT_FILE + std::string(1, '\0'));
        // recordOffset counts from the start of the rebuilt page, not of the stored one, where the
        // font record may lie elsewhere.
        EXPECT_EQ(rebuilt.bytes.substr(rebuilt.fonts[0].recordOffset, FONT.size()), FONT);
    }
}

TEST(PageRebuild, PagesNeededFirstAreTheOtherPagesReferredTo)
{
    const auto doc = storedDocument(threePages());
    EXPECT_TRUE(vlmeta::requiredPageNames(*doc->sect(0)->pages[0]).empty());
    EXPECT_EQ(vlmeta::requiredPageNames(*doc->sect(0)->pages[1]), std::vector<std::string>{"DDT320001.TDD"});
    // Page 3 also refers to its own record 2, but a page is not listed as needed for itself.
    EXPECT_EQ(vlmeta::requiredPageNames(*doc->sect(0)->pages[2]), std::vector<std::string>{"DDT320001.TDD"});

    // A referenced page that is not loaded fails the page instead of rebuilding it short.
    doc->sect(0)->pages[0]->release();
    EXPECT_THROW(vlmeta::rebuildLoadedPage(*doc, *doc->sect(0)->pages[1]), vlmeta::PageRebuildError);
}

// Serves pages from the map without copying, so a view is good only while its entry is left
// unchanged. An absent number gives an empty view.
class MapSource : public vlmeta::PageSource {
public:
    std::map<uint32_t, std::string> pages;
    ByteView page(uint32_t number) override
    {
        const auto it = pages.find(number);
        return it == pages.end() ? ByteView{} : ByteView(it->second);
    }
};

TEST(PageRebuild, ReducedImagesArePaddedAndLongPayloadsCut)
{
    // The first occurrence was stored smaller (or larger) than the record that a later
    // page replaced: the rebuilt record has the size the reference names.
    MapSource source;
    source.pages[1] = makePage({plain(logo(10, 10))}).stored;
    for (const int32_t delta : {64, -32}) {
        SCOPED_TRACE(delta);
        // Keeps the first 80 bytes of a logo and overwrites bytes 4 to 7, the size field of an EMF
        // record, with a size 64 bytes larger or 32 bytes smaller than the real one.
        std::string prefix = logo(5, 5).substr(0, 80);
        const uint32_t size = static_cast<uint32_t>(logo(5, 5).size() + delta);
        prefix.replace(4, 4, u32s({size}));
        // Assembled by hand, since makePage would derive the reference from a complete record
        // whose size matches. The reference points to record 1 of page 1, the logo in the source.
        const std::string stored = header(4) + comment(CommentKind::CachedRecord, 1, 1, prefix) +
                                   record(emf::rec::EOF_, u32s({0, 16, 20}));
        const vlmeta::RebuiltPage rebuilt = vlmeta::rebuildPage(ByteView(stored), 2, source);
        std::string expected = prefix + logo(10, 10).substr(80);
        // With +64 the record ends in 64 zero bytes; with -32 the last 32 bytes of the logo taken
        // from page 1 are dropped.
        expected.resize(size, '\0');
        // The record starts at 108, right behind the page header.
        EXPECT_EQ(rebuilt.bytes.substr(108, size), expected);
        EXPECT_FALSE(rebuilt.checked);
    }
}

TEST(PageRebuild, PagesThatCannotBeRebuiltFailWithTheirReason)
{
    const std::vector<Page> pages = threePages();
    struct Case {
        const char* name;
        std::string page2;
        const char* reason;
    };
    std::string changed = pages[1].stored;
    changed[changed.size() - 40] ^= 0x01;  // inside the end record
    // Each entry replaces page 2 only, and its references are read against page 1, which numbers
    // three records: logo, font and escape. Record 9 is therefore past the end, record 1 is no
    // font, and record 2 is a font where an ordinary record is wanted. An empty reason accepts any
    // message, so for the cut header only the exception type counts.
    const std::vector<Case> cases = {
        {"one changed byte", changed, "Page check failed"},
        {"missing page", makePage({cached(logo(1, 1), 7, 1, 80)}).stored, "page 7, which is not available"},
        {"later record", makePage({cached(logo(1, 1), 2, 2, 80), plain(logo(2, 2))}).stored, "later record 2"},
        {"itself", makePage({cached(logo(1, 1), 2, 1, 80)}).stored, "refers to itself"},
        {"record past the page", makePage({cached(logo(1, 1), 1, 9, 80)}).stored, "which has 3"},
        {"font from an image", makePage({fontReference(FONT, 1, 1)}).stored, "not an embedded font"},
        {"image from a font", makePage({cached(logo(1, 1), 1, 2, 80)}).stored, "not a stored record"},
        {"record 0", makePage({cached(logo(1, 1), 1, 0, 80)}).stored, "cannot exist"},
        {"huge replaced record",
         [] {
             std::string prefix = logo(1, 1).substr(0, 80);
             // The replaced record claims a size just below the 32-bit limit, although the page
             // itself is tiny.
             prefix.replace(4, 4, u32s({0xFFFFFFF0}));
             return header(3) + comment(CommentKind::CachedRecord, 1, 1, prefix);
         }(),
         "would exceed"},
        {"cut header", pages[1].stored.substr(0, 60), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts from the intact pages for each case, so that a failure can come only from the
        // page 2 put in.
        std::vector<Page> variant = pages;
        variant[1].stored = c.page2;
        const auto doc = storedDocument(variant);
        try {
            vlmeta::rebuildLoadedPage(*doc, *doc->sect(0)->pages[1]);
            // Without this a page that rebuilds despite the damage would go unnoticed, as the
            // check of the reason sits in the handler.
            ADD_FAILURE() << "page was rebuilt";
        } catch (const vlmeta::PageRebuildError& e) {
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(PageNumber, NamesAndNumbersMatchBothWays)
{
    // The number is padded to four digits but not limited to them, so 12345 gives a longer name.
    EXPECT_EQ(vlmeta::pageDataName(1), "DDT320001.TDD");
    EXPECT_EQ(vlmeta::pageDataName(12345), "DDT3212345.TDD");
    // A name is refused when it has fewer than four digits, the number 0, a letter among the
    // digits, another prefix, text after the extension, or a number too large for 32 bits.
    const std::vector<std::pair<std::string, std::optional<uint32_t>>> cases = {
        {"DDT320001.TDD", 1},        {"DDT3212345.TDD", 12345}, {"DDT32001.TDD", std::nullopt},
        {"DDT320000.TDD", std::nullopt}, {"DDT32000a.TDD", std::nullopt}, {"DDT440001.TDD", std::nullopt},
        {"DDT3299999999999.TDD", std::nullopt}, {"DDT320001.TDDX", std::nullopt}, {"page1", std::nullopt},
    };
    for (const auto& [name, number] : cases)
        EXPECT_EQ(vlmeta::pageNumberOf(name), number) << name;
}

} // namespace

// A captured document drawn from the database's form: later pages reuse page 1's logo and
// its embedded font by reference, and draw exactly as their pages did when captured.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "PagePainting.h"
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "outside/libVLMeta/page/EmfPlayer.h"
#include "outside/libVLMeta/page/PageDrawing.h"
#include "outside/libVLMeta/page/PageExtraction.h"
#include "outside/libVLMeta/page/PageNumber.h"
#include "outside/libVLMeta/page/tests/LetterMailing.h"
#include "outside/libVLMeta/page/tests/StoredPageBuilder.h"
#include "outside/libVLMeta/render_qt/QPainterCanvas.h"
#include "platform/emf/Header.h"
#include "platform/fonts/FontLocator.h"
#include "servicelib/cfg/LetterheadInf.h"
#include "servicelib/container/PageLoaderI.h"

namespace {

using namespace pagetest;

// The page's face is not installed: only the file it carries gives its shapes.
const std::string FONT = font(u"Vellomar Captured Mono");
const vlmeta::RectD TARGET{0, 0, 248, 351};

std::string installedFile(const std::string& family)
{
    const auto location = fonts::findFont(family);
    if (!location)
        return {};
    std::ifstream in(location->path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Page `n` (1-based) as captured: the logo, the font, a line of text in it.
std::vector<Item> pageItems(uint32_t n, const std::string& file, bool reusing)
{
    const std::string text = textOut(300, 600 + 100 * static_cast<int32_t>(n), u"iiiiiiiiiiii page " +
                                                                                 std::u16string(1, u'0' + n));
    if (!reusing)
        return {plain(logo(100, 100)), embedded(FONT, file, n, 2), plain(selectObject(1)), plain(text)};
    return {cached(logo(100, 100), 1, 1, 80), fontReference(FONT, 1, 2), plain(selectObject(1)), plain(text)};
}

QImage blank()
{
    QImage image(static_cast<int>(TARGET.right), static_cast<int>(TARGET.bottom), QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The captured page played as it is, with the font file it was captured with.
QImage drawnOriginal(const std::string& original, const std::string& file)
{
    QImage image = blank();
    QPainter painter(&image);
    vlmeta::QPainterCanvas canvas(painter);
    const emf::ByteView bytes(original);
    canvas.setTransform(vlmeta::deviceToTarget(emf::readHeader(bytes), TARGET));
    vlmeta::EmfPlayer(canvas).play(bytes, {{original.find(FONT), file}});
    return image;
}

QImage drawnStored(CVLDocument& doc, const CVLPage& page)
{
    QImage image = blank();
    QPainter painter(&image);
    vlmeta::QPainterCanvas canvas(painter);
    EXPECT_TRUE(vlmeta::drawPage(vlmeta::DocumentPage{doc, page}, nullptr, canvas, TARGET));
    return image;
}

int inkWidth(const QImage& image, int top, int bottom)
{
    return drawtest::inkBox(image.copy(0, top, image.width(), bottom - top), 240).width();
}

TEST(DocumentDrawing, PagesReusingTheLogoAndEmbeddedFontDrawAsCaptured)
{
    const std::string file = installedFile("Liberation Mono");
    ASSERT_FALSE(file.empty()) << "Liberation Mono is not installed";

    auto doc = std::make_shared<CVLDocument>("letters");
    doc->id = "DOC1";
    std::vector<std::string> originals;
    for (uint32_t n = 1; n <= 3; ++n) {
        const Page page = makePage(pageItems(n, file, n > 1));
        originals.push_back(page.original);
        auto stored = CVLPage::create(vlmeta::pageDataName(n));
        stored->setData(SharedMemBuffer::copyOf(page.stored.data(), page.stored.size()));
        doc->getSection(0)->addPage(stored, false);
    }
    for (size_t i : {1, 2}) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        const QImage stored = drawnStored(*doc, *doc->sect(0)->pages[i]);
        EXPECT_TRUE(stored == drawnOriginal(originals[i], file));
        // The logo is there (a 4 x 4 bitmap at device pixel 100, drawn at a tenth).
        EXPECT_LT(qGray(stored.pixel(10, 10)), 200);
    }

    // The text is in the carried face: twelve monospaced i's as wide as the installed face
    // draws them, not the narrow i's of a stand-in.
    const QImage page2 = drawnStored(*doc, *doc->sect(0)->pages[1]);
    const int lineTop = (600 + 200) / 10 - 2, lineBottom = lineTop + 8;
    std::string systemFace = originals[1];
    const std::string installed = font(u"Liberation Mono");
    systemFace.replace(systemFace.find(FONT), FONT.size(), installed);
    const QImage reference = drawnOriginal(systemFace, {});
    EXPECT_NEAR(inkWidth(page2, lineTop, lineBottom), inkWidth(reference, lineTop, lineBottom), 2);
}

// Drawing a page can lay out its text for the page's extraction on the way; the
// letterhead's text, drawn just above the address, never joins it.
TEST(DocumentDrawing, TheTextOfThePageNotOfItsLetterheadGoesToItsExtraction)
{
    const std::vector<StoredPage> pages = letterPages(1, 1, 2);
    const auto job = letterMailing(pages);
    const std::string docId = job->doc(0)->id;
    const std::shared_ptr<CVLPage> page = job->doc(0)->sect(0)->pages[0];
    page->setData(PageLoaderI::unzipDbData(pages[0].data));

    auto letterhead = std::make_shared<CVLDocument>("letterhead.pdf");
    letterhead->SetDocGUID("LHDOC");
    auto sheet = CVLPage::create(vlmeta::pageDataName(1));
    // One line above the address, where the address block would take it in.
    const Page drawn = makePage({plain(textOut(531, 682, u"Acme Ltd", std::vector<uint32_t>(8, 20)))});
    sheet->setData(SharedMemBuffer::copyOf(drawn.stored.data(), drawn.stored.size()));
    letterhead->getSection(0)->addPage(sheet, false);
    job->addLetterhead(Cfg::LetterheadInf("LHDOC", false, false, false, false, false), letterhead);

    const Cfg::ExtractZone& address = job->extractPreset().zones().front();
    struct Case {
        const char* name;
        bool collectText;
        bool letterheadOnTop;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"drawing only", false, false, ""},
        {"letterhead under the page", true, false, recipientAddress(0)},
        {"letterhead over the page", true, true, recipientAddress(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->setupExtraction(job->extractPreset());
        page->letterhead = CVLPage::Overlay{"LHDOC", sheet->name(), c.letterheadOnTop};
        QImage image = blank();
        QPainter painter(&image);
        vlmeta::QPainterCanvas canvas(painter);
        vlmeta::DrawOptions options;
        options.collectText = c.collectText;
        EXPECT_TRUE(vlmeta::drawPage(*job, docId, *page, canvas, TARGET, options));
        EXPECT_EQ(page->pExtraction()->zoneText(address).text(), c.text);
    }
}

} // namespace

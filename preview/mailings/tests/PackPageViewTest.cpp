// The page preview on the real database server: a page's data fetched on the page-data
// connection and drawn, a late reply after the user moved on, and status texts of the
// mailing window.
#include "preview/mailings/tests/PackDocWorld.h"

#include "preview/mailings/tests/DrawnMailing.h"

#include "preview/mailings/CPackFrame.h"
#include "preview/mailings/CPackPageView.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLLetter.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"
#include "tests/support/svcstub/TestWait.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QImage>
#include <QPointer>

#include <gtest/gtest.h>

namespace packtest {
namespace {

// The documents list as the preview sees it: the current letter's sections, one current.
class SectionsList : public qtmfc::View, public PackDocsViewI {
public:
    SectionsList(qtmfc::Document& doc, std::vector<LetterSectionInf> entries) : View(doc), entries(std::move(entries))
    {
    }
    const LetterSectionInf* currentEntry() const override { return current < entries.size() ? &entries[current] : nullptr; }
    bool isFirstEntry() const override { return current == 0; }
    bool hasNextEntry() const override { return current + 1 < entries.size(); }
    void selectEntry(int step) override
    {
        if (step == FIRST)
            current = 0;
        else if (step == LAST)
            current = entries.size() - 1;
        else
            current = static_cast<std::size_t>(static_cast<long>(current) + step);
        if (page)
            page->showPage(0);
    }
    std::vector<LetterSectionInf> entries;
    std::size_t current = 0;
    CPackPageView* page = nullptr;
};

class PackPageView : public PackDocTestBase {
protected:
    // Stores a draft of one letter of drawn pages, opens it and puts a preview over the
    // sections of its letter.
    void openWith(std::size_t pages)
    {
        doc = open(storeDrawnDraft(pages));
        ASSERT_TRUE(doc && doc->job());
        list = std::make_unique<SectionsList>(*doc, doc->job()->letter(0)->sectionInfos(*doc->job()));
        view = std::make_unique<CPackPageView>(*doc);
        list->page = view.get();
        view->resize(400, 560);
        view->show();
    }
    bool pageLoaded() const
    {
        const CVLSection* section = view->section();
        return section && section->pages[view->pageIndex()]->loaded();
    }
    QImage shot() const { return view->area().viewport()->grab().toImage(); }

    CPackMFCDoc* doc = nullptr;
    std::unique_ptr<SectionsList> list;
    std::unique_ptr<CPackPageView> view;
};

// Pixels that are neither white nor the window's background.
int inkPixels(const QImage& image, QColor background)
{
    int ink = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (p != qRgb(255, 255, 255) && p != background.rgb())
                ++ink;
        }
    return ink;
}

TEST_F(PackPageView, APageIsFetchedDrawnAndLetGoWhenTheUserMovesOn)
{
    vltest::LogTail log;
    openWith(2);
    const QColor face = view->area().viewport()->palette().color(QPalette::Window);
    EXPECT_EQ(inkPixels(shot(), face), 0);
    EXPECT_FALSE(view->shownPage());

    view->showPage(0);
    ASSERT_TRUE(vltest::waitUntil([&] { return pageLoaded(); }));
    ASSERT_TRUE(view->shownPage());
    EXPECT_EQ(view->shownPage()->index, 0u);
    EXPECT_EQ(view->shownPage()->sectionPages, 2u);
    QApplication::processEvents();
    const QImage first = shot();
    EXPECT_GT(inkPixels(first, face), 50) << "the page drew nothing";
    // The page is white where it has no ink: it fills most of the fitted window.
    EXPECT_EQ(first.pixel(first.width() / 2, 5), qRgb(255, 255, 255));

    // Next page: the first page's data goes, the second is fetched.
    CVLPage* firstPage = doc->job()->letter(0)->sectionInfos(*doc->job())[0].sect->pages[0].get();
    (*view->commandHandler(CPackFrame::ID_NEXT_PAGE))();
    EXPECT_FALSE(firstPage->loaded());
    ASSERT_TRUE(vltest::waitUntil([&] { return pageLoaded(); }));
    EXPECT_EQ(view->pageIndex(), 1u);
    qtmfc::CommandUI ui;
    (*view->updateHandler(CPackFrame::ID_NEXT_PAGE))(ui);
    EXPECT_FALSE(ui.enabled) << "no page and no section after the last";
    (*view->updateHandler(CPackFrame::ID_PREV_PAGE))(ui);
    EXPECT_TRUE(ui.enabled);

    // Letting go: no section, no data held.
    view->dropPage();
    EXPECT_FALSE(view->shownPage());
    EXPECT_TRUE(prompts->shown().empty()) << log.text();
}

TEST_F(PackPageView, AReplyForAPageTheUserHasLeftChangesNothing)
{
    openWith(3);
    CVLSection* section = list->entries[0].sect;
    view->showPage(0);
    // Moved on before the reply: the first loader is detached.
    view->showPage(2);
    ASSERT_TRUE(vltest::waitUntil([&] { return section->pages[2]->loaded(); }));
    settle();
    QApplication::processEvents();
    EXPECT_EQ(view->pageIndex(), 2u);
    EXPECT_FALSE(section->pages[1]->loaded());
    EXPECT_TRUE(prompts->shown().empty());
}

TEST_F(PackPageView, PageDataThatCannotBeReadIsToldAndTheWindowCloses)
{
    // Stored pages of random bytes: fetched, but no page can be read from them.
    vltest::LogTail log;
    doc = open(World::inst().store(MailingSpec{}));
    ASSERT_TRUE(doc && doc->job());
    list = std::make_unique<SectionsList>(*doc, doc->job()->letter(0)->sectionInfos(*doc->job()));
    view = std::make_unique<CPackPageView>(*doc);
    const QPointer<qtmfc::ChildFrame> window(app->docManager().frameOf(*doc));
    ASSERT_TRUE(window);
    view->showPage(0);
    ASSERT_TRUE(vltest::waitUntil([&] { return !prompts->shown().empty(); })) << log.text();
    EXPECT_EQ(prompts->shown().front().text.toStdString(), CPackPageView::LOAD_FAILED_BOX);
    EXPECT_TRUE(log.contains(CPackPageView::LOAD_FAILED_LOG)) << log.text();
    EXPECT_TRUE(vltest::waitUntil([&] { return !window || window->closing(); }));
    // The view outlived its document's window: it lets go quietly.
    list.reset();
    view.reset();
}

} // namespace
} // namespace packtest

// The address page's marks: the conversions from the picture's pixels to page units (a
// table), and, on a drawn page in a real sheet, what a click, a drag and a scrolled page
// store in the zone, and that nothing is stored while nothing could be drawn.
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "preview/qtmfc/PropertyPage.h"
#include "preview/wizard/core/AddrPageGeometry.h"
#include "preview/wizard/core/CVLWizAddr.h"
#include "preview/wizard/core/CVLWizard.h"
#include "preview/wizard/core/WizPageIds.h"
#include "preview/wizard/core/tests/WizardWorld.h"
#include "servicelib/cfg/ExtractZone.h"

#include "tests/support/gui/GuiWait.h"

#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using addrpage::IntRect;

// Checks the fit and its inverse together. For width 400 the page is 800 by 1200 units, so it
// covers 400 by 600 pixels, and pixel 110 is stored as unit 220 and drawn at 110 again.
TEST(AddrPageGeometry, APageTwiceAsWideAsThePictureStoresTwiceThePixelDistances)
{
    const addrpage::Dpi dpi{96, 96};
    for (int width : {300, 400, 517}) {
        SCOPED_TRACE(width);
        const auto fit = addrpage::fitToWidth(2 * width, 3 * width, width, dpi);
        ASSERT_TRUE(fit);
        // The tolerance of 1 absorbs rounding to whole pixels: at width 517 the height would be
        // 775.5.
        EXPECT_NEAR(fit->pageArea.right, width, 1);
        EXPECT_NEAR(fit->pageArea.bottom, 1.5 * width, 1);
        const auto mark = addrpage::markFromPixels({10, 20, 110, 220}, 0, 0, fit->scale, dpi);
        ASSERT_TRUE(mark);
        for (auto [stored, pixels] : {std::pair{mark->left, 10}, {mark->top, 20}, {mark->right, 110}, {mark->bottom, 220}})
            EXPECT_NEAR(stored, 2 * pixels, 1);
        // And back: the mark is drawn where it was made.
        EXPECT_NEAR(fit->toPixels(mark->right), 110, 1);
    }
}

TEST(AddrPageGeometry, TrackedRectanglesAreNormalisedAndMovedByTheScroll)
{
    const double scale = 10;  // one page unit per pixel at 254 dpi
    struct Case {
        IntRect tracked;
        int offset, scroll;
        IntRect stored;
    };
    // The first case is dragged from bottom right to top left, so its corners are swapped. The
    // second is a point: the scroll is added to the vertical position alone, 50 + 100 = 150. In
    // the third the offset is subtracted horizontally and the scroll added vertically: 15 - 5 = 10
    // and 5 + 7 = 12.
    for (const Case& c : {Case{{30, 40, 10, 20}, 0, 0, {10, 20, 30, 40}}, Case{{10, 50, 10, 50}, 0, 100, {10, 150, 10, 150}},
                          Case{{15, 5, 25, 9}, 5, 7, {10, 12, 20, 16}}}) {
        const auto mark = addrpage::markFromPixels(c.tracked, c.offset, c.scroll, scale, {254, 254});
        ASSERT_TRUE(mark);
        EXPECT_EQ(*mark, c.stored);
    }
    // A rectangle counts as empty when either side is zero: the first is a point, the second is 70
    // high but has no width.
    EXPECT_TRUE((IntRect{10, 150, 10, 150}.empty()));
    EXPECT_TRUE((IntRect{10, 20, 10, 90}.empty()));
}

// Nothing to convert by: no drawing yet, or a page without width or height.
TEST(AddrPageGeometry, NoFitWithoutSizeAndNoMarkWithoutScale)
{
    // A zero or negative page size and a picture without width give no fit; a scale of 0, which a
    // page has before it is drawn, gives no mark.
    EXPECT_FALSE(addrpage::fitToWidth(0, 29700, 400, {96, 96}));
    EXPECT_FALSE(addrpage::fitToWidth(21000, 0, 400, {96, 96}));
    EXPECT_FALSE(addrpage::fitToWidth(-5, 29700, 400, {96, 96}));
    EXPECT_FALSE(addrpage::fitToWidth(21000, 29700, 0, {96, 96}));
    EXPECT_FALSE(addrpage::markFromPixels({1, 2, 3, 4}, 0, 0, 0, {96, 96}));
}

// A sheet with a start page and the address page over a one-zone mailing whose zone has a
// rectangle and a point of its own.
class AddrPage : public ::testing::Test {
protected:
    void SetUp() override { open(true); }

    // Gives the zone its marks before the sheet is shown, because the page picks them up when it
    // is activated. The fixture runs no database server, so the page data is loaded beforehand for
    // the page to be drawn.
    void open(bool loaded, std::size_t zones = 1)
    {
        mailing_ = wiztest::lettersMailing(1, zones);
        if (loaded)
            wiztest::loadPages(mailing_);
        zone().setMostProbablePoint({1111, 2222});
        zone().setLocation({3000, 4000, 5000, 6000});
        sheet_ = wiztest::showAddressSheet(mailing_.job, 400, 300);
        page_ = sheet_.page;
    }
    // Looked up through mailing_ at each call, so it follows a mailing replaced in the middle of a
    // test.
    Cfg::ExtractZone& zone() { return mailing_.job->extractPreset().zones().front(); }
    // The page's controls carry their numeric id as object name, which is how the tests find them.
    QWidget* picture() { return page_->findChild<QWidget*>(QString::number(CVLWizAddr::PICTURE_ID)); }
    QScrollBar* scrollBar() { return page_->findChild<QScrollBar*>(QString::number(CVLWizAddr::SCROLL_ID)); }
    void click(QPoint at) { QTest::mouseClick(picture(), Qt::LeftButton, {}, at); }
    // Moves through the midpoint before the end, so that the page sees the mouse travel with the
    // button down and not just a press and a release.
    void drag(QPoint from, QPoint to)
    {
        QTest::mousePress(picture(), Qt::LeftButton, {}, from);
        QTest::mouseMove(picture(), (from + to) / 2);
        QTest::mouseMove(picture(), to);
        QTest::mouseRelease(picture(), Qt::LeftButton, {}, to);
    }
    // Next stores the mark into the zone (and ends this one-zone wizard).
    void next() { page_->onWizardNext(); }

    wiztest::Mailing mailing_;
    wiztest::AddressSheet sheet_;
    CVLWizAddr* page_ = nullptr;
};

TEST_F(AddrPage, ActivationShowsTheZonesMarkAndDrawingSetsTheFit)
{
    // The zone has a point as well, but the rectangle is what the page shows as its mark.
    EXPECT_EQ(page_->markedRect(), (IntRect{3000, 4000, 5000, 6000}));
    EXPECT_GT(page_->scale(), 0);
    EXPECT_EQ(page_->pageArea().right, 400);
    // The page has A4 proportions: 400 * 297 / 210 is 565 in integers, and the tolerance covers
    // rounding.
    EXPECT_NEAR(page_->pageArea().bottom, 400 * 297 / 210, 1);
    EXPECT_EQ(sheet_.wizard->wizardButtons(), qtmfc::PropertySheet::PSWIZB_BACK | qtmfc::PropertySheet::PSWIZB_NEXT);
}

TEST_F(AddrPage, AClickStoresOnlyThePointAndADragOnlyTheRectangle)
{
    click({100, 120});
    const IntRect point = page_->markedRect();
    EXPECT_TRUE(point.empty());
    next();
    // The zone started with a rectangle, so storing the click has to remove it as well as set the
    // point.
    EXPECT_FALSE(zone().hasLocation());
    EXPECT_EQ(zone().mostProbablePoint(), Cfg::Point(point.left, point.top));
    // 400 pixels show the page's 21000 units.
    EXPECT_NEAR(point.left, 100 * 21000 / 400, 60);
    // One pixel is 52.5 units, so 60 allows an error of about one pixel around 100 -> 5250 and 120
    // -> 6300.
    EXPECT_NEAR(point.top, 120 * 21000 / 400, 60);

    // Drawn from bottom right to top left, so the checks below also prove that the stored corners
    // are in order.
    drag({200, 150}, {60, 40});
    const IntRect box = page_->markedRect();
    next();
    EXPECT_EQ(zone().location(), Cfg::Rect(box.left, box.top, box.right, box.bottom));
    EXPECT_LT(box.left, box.right);
    EXPECT_LT(box.top, box.bottom);
    // The point is still the one from the click: a drag replaces the rectangle and leaves the
    // point alone.
    EXPECT_EQ(zone().mostProbablePoint(), Cfg::Point(point.left, point.top));
}

TEST_F(AddrPage, AZeroWidthDragCountsAsAClickAtItsCorner)
{
    // A plain click at the drags' start gives the point that both must store.
    click({80, 50});
    const IntRect clicked = page_->markedRect();
    // The first drag has no width and the second no height. Both run right or down from the start,
    // so their top left corner is the clicked pixel.
    for (QPoint end : {QPoint(80, 200), QPoint(300, 50)}) {
        drag({80, 50}, end);
        next();
        EXPECT_FALSE(zone().hasLocation());
        EXPECT_EQ(zone().mostProbablePoint(), Cfg::Point(clicked.left, clicked.top));
    }
}

TEST_F(AddrPage, AClickOnAScrolledPageIsStoredWhereItLiesOnThePage)
{
    // The reference mark, made at height 150 before scrolling. After a scroll of 100 the same
    // place on the page lies at height 50, so the second click must give exactly the same mark.
    click({150, 150});
    const IntRect unscrolled = page_->markedRect();
    for (int step = 0; step < 5; ++step)
        scrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    scrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd);
    ASSERT_EQ(page_->scrollPosition(), 100);
    // Paints at once instead of waiting for the event loop, so the click meets the page drawn at
    // its new position.
    picture()->repaint();
    click({150, 50});
    EXPECT_EQ(page_->markedRect(), unscrolled);
    // The way back uses single steps alone and must end at 0, not below it.
    for (int step = 0; step < 7; ++step)
        scrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(page_->scrollPosition(), 0);
}

// Without a drawing there is no scale to convert by: the zone keeps what it had.
TEST_F(AddrPage, MarksBeforeAnyDrawingStoreNothing)
{
    struct Case {
        const char* what;
        bool loaded;
        const char* frame;
    };
    // The page data is present and readable in both cases, but a frame without width or height
    // gives no fit, so the scale stays 0.
    for (const Case& c : {Case{"page of width 0", true, "[0, 0, 0, 29700]"}, Case{"page of height 0", true, "[0, 0, 21000, 0]"}}) {
        SCOPED_TRACE(c.what);
        // page_ points into the sheet, so it is cleared before the sheet goes; the sheet in turn
        // goes before its mailing is replaced.
        page_ = nullptr;
        sheet_ = {};
        mailing_ = wiztest::lettersMailing(1);
        const std::string page = wiztest::emfPage(std::string("{\"frame\": ") + c.frame + R"(, "records": []})");
        mailing_.job->doc(0)->sect(0)->pages.front()->setData(SharedMemBuffer::copyOf(page.data(), page.size()));
        // The new mailing brings a new zone, so the rectangle that must survive is set again,
        // before the sheet is shown.
        zone().setLocation({3000, 4000, 5000, 6000});
        sheet_ = wiztest::showAddressSheet(mailing_.job);
        page_ = sheet_.page;
        click({100, 100});
        drag({10, 10}, {200, 200});
        EXPECT_EQ(page_->scale(), 0);
        EXPECT_EQ(page_->markedRect(), (IntRect{3000, 4000, 5000, 6000}));
        // Next normally writes the mark into the zone; here the rectangle must come through it
        // unchanged, despite the click and the drag.
        next();
        EXPECT_EQ(zone().location(), Cfg::Rect(3000, 4000, 5000, 6000));
    }
}

TEST_F(AddrPage, SeveralZonesNameTheZoneInTheInstruction)
{
    page_ = nullptr;
    sheet_ = {};
    // SetUp has already shown a sheet for one zone, so it is closed and a new one opened over two
    // zones. The instruction then has to say which zone is being marked, starting with the first.
    open(true, 2);
    auto* instruction = page_->findChild<QWidget*>(QString::number(CVLWizAddr::INSTRUCTION_ID));
    ASSERT_NE(instruction, nullptr);
    EXPECT_EQ(instruction->property("text").toString(), QStringLiteral("Click or drag the cursor to mark the area for _Address"));
}

} // namespace

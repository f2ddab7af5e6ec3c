// The wizard as a user sees it: the address page with a letter drawn and the zone's mark
// (a frame for a zone with a rectangle, the pin for a zone with a point), and the sheet
// behind a running letters extraction. Under Xvfb (scripts/screenshots-preview.sh) the
// screens are saved as e6-address-page.png, e6-address-page-pin.png and
// e6-extraction-progress.png.
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/PropertyPage.h"
#include "preview/shell/ProgressDlgAsync.h"
#include "preview/wizard/core/CVLWizAddr.h"
#include "preview/wizard/core/CVLWizard.h"
#include "preview/wizard/core/ExtrProc.h"
#include "preview/wizard/core/WizPageIds.h"
#include "preview/wizard/core/tests/WizardWorld.h"
#include "servicelib/cfg/ExtractZone.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScreenShots.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace {

// Pixels of the colour in the rectangle of the image.
int countColour(const QImage& image, QRect area, QRgb colour)
{
    int count = 0;
    // Clipping to the image keeps image.pixel within range. An area wholly outside becomes an
    // empty rectangle, the loops do not run, and the count is 0.
    area = area.intersected(image.rect());
    // QRect's right and bottom are its last column and row, hence <=. The mask 0xFFFFFF drops the
    // alpha byte, so only red, green and blue must match, and those exactly.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            count += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return count;
}

// Goes by thresholds where countColour wants an exact match, so blended shades count too: (200,
// 40, 40) does, white does not because its green and blue are too high.
int countReddish(const QImage& image, QRect area)
{
    int count = 0;
    area = area.intersected(image.rect());
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() > 150 && c.green() < 100 && c.blue() < 100;
        }
    return count;
}

class WizardScreens : public ::testing::Test {
protected:
    void SetUp() override { vltest::ScriptedPrompts::install(); }

    // A wizard on the address page of a loaded letter whose first zone frames the address
    // and whose second is a point at it.
    void showAddressPage(wiztest::Mailing& mailing)
    {
        // The mailing must have at least two zones. They are set before the sheet is made, so the
        // page has them from its first showing.
        Cfg::ExtractZones& zones = mailing.job->extractPreset().zones();
        zones[0].setLocation({4300, 5900, 9800, 7800});
        zones[1].setName("Reference");
        zones[1].setMostProbablePoint({4700, 6400});
        sheet_ = wiztest::showAddressSheet(mailing.job, 0, 0, 60, 60, 560, 700);
        wizard_ = sheet_.wizard.get();
        page_ = sheet_.page;
        // pixelOf works from the page area, so wait until the page has a scale.
        ASSERT_TRUE(vltest::waitUntil([&] { return page_->scale() > 0; }));
    }
    QWidget* picture() { return page_->findChild<QWidget*>(QString::number(CVLWizAddr::PICTURE_ID)); }
    // Turns zone coordinates into picture pixels, with 21000 units across the page's width and the
    // same factor downwards. With pageArea().right at 420 the factor is 0.02, and (4300, 5900)
    // becomes (86, 118). Fractions are cut off.
    QPoint pixelOf(int x, int y) const
    {
        const double perUnit = page_->pageArea().right / 21000.0;
        return {static_cast<int>(x * perUnit), static_cast<int>(y * perUnit)};
    }

    // Declared first and so destroyed last: the application outlives the sheet. wizard_ and page_
    // below only point into sheet_.
    qtmfc::AppBase app_;
    wiztest::AddressSheet sheet_;
    CVLWizard* wizard_ = nullptr;
    CVLWizAddr* page_ = nullptr;
};

TEST_F(WizardScreens, TheAddressPageShowsTheLetterAndEachZonesMark)
{
    wiztest::Mailing mailing = wiztest::lettersMailing(1, 2);
    wiztest::loadPages(mailing);
    showAddressPage(mailing);

    QImage shown = picture()->grab().toImage();
    // With a factor of 0.02 the frame runs from (86, 118) to (196, 156), 111 by 39 pixels. A
    // complete outline one pixel thick has 296 pixels, so asking for more than 111 + 39 = 150
    // fails if only one long side is drawn. The extra pixel around the area allows for rounding.
    const QRect frame(pixelOf(4300, 5900), pixelOf(9800, 7800));
    // The frame's four sides in the mark's colour; the pin is not there.
    EXPECT_GT(countColour(shown, frame.adjusted(-1, -1, 1, 1), qRgb(18, 180, 234)), frame.width() + frame.height());
    // The box reaches 22 pixels above the point and 12 to its left, and is the one searched again
    // once the pin is due. The frame's colour has a red of 18 and cannot count as reddish.
    EXPECT_EQ(countReddish(shown, QRect(pixelOf(4700, 6400) - QPoint(12, 22), QSize(24, 24))), 0);
    // The letter's text is drawn inside the frame: dark pixels there.
    int dark = 0;
    // Starts two pixels inside the frame so that its own lines are not taken for text.
    for (int y = frame.top() + 2; y < frame.bottom() - 1; ++y)
        for (int x = frame.left() + 2; x < frame.right() - 1; ++x)
            dark += qGray(shown.pixel(x, y)) < 100;
    EXPECT_GT(dark, 50);
    vltest::saveWindowsShot({wizard_}, "e6-address-page.png");

    // Next moves to the second zone within the same page, so page_ stays the active page.
    QTest::mouseClick(wizard_->findChild<QPushButton*>(QString::number(qtmfc::PropertySheet::ID_WIZNEXT)),
                      Qt::LeftButton);
    ASSERT_EQ(page_->currentZone(), "Reference");
    picture()->repaint();
    shown = picture()->grab().toImage();
    EXPECT_GT(countReddish(shown, QRect(pixelOf(4700, 6400) - QPoint(12, 22), QSize(24, 24))), 20);
    // Searches the whole picture: the first zone's frame must be gone, not merely moved.
    EXPECT_EQ(countColour(shown, picture()->rect(), qRgb(18, 180, 234)), 0);
    auto* instruction = page_->findChild<QLabel*>(QString::number(CVLWizAddr::INSTRUCTION_ID));
    EXPECT_EQ(instruction->text(), QStringLiteral("Click or drag the cursor to mark the area for Reference"));
    EXPECT_GE(instruction->width(), instruction->fontMetrics().horizontalAdvance(instruction->text()));
    vltest::saveWindowsShot({wizard_}, "e6-address-page-pin.png");
}

// An extraction held at its 34th page until the screen is taken.
class HeldExtraction : public ExtrProc {
public:
    using ExtrProc::ExtrProc;
    // The flag changes under the mutex, so a renderer between testing it and going to sleep cannot
    // miss the wake-up.
    void release()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        cv_.notify_all();
    }
    // Atomic because the rendering thread sets it while the test's thread polls it.
    std::atomic<bool> holding{false};

protected:
    bool renderPage(const PageRef& page) override
    {
        // The atomic increment gives each call its own number, so just one call is held.
        if (++renders_ == 34) {
            holding = true;
            std::unique_lock<std::mutex> lock(mutex_);
            // The predicate lets a release that came first pass straight through. The time limit
            // lets the extraction go on if the test stops before calling release.
            cv_.wait_for(lock, std::chrono::seconds(30), [this] { return released_; });
        }
        return ExtrProc::renderPage(page);
    }

private:
    std::atomic<int> renders_{0};
    std::mutex mutex_;
    std::condition_variable cv_;
    bool released_ = false;
};

TEST_F(WizardScreens, TheExtractionsProgressShowsInFrontOfTheSheet)
{
    wiztest::DBWorld world;
    world.connectProxies();
    wiztest::Mailing mailing = wiztest::lettersMailing(100, 2);
    world.store(mailing);
    wiztest::Mailing shown = wiztest::lettersMailing(1, 2);
    wiztest::loadPages(shown);
    showAddressPage(shown);

    ProgressDlgAsync* dialog = ProgressDlgAsync::create(QStringLiteral("Letters extraction"), wizard_, QString());
    // The hand-back captures this local by reference, so the test waits for it before returning.
    int handedBack = 0;
    auto run = std::make_shared<HeldExtraction>(Proxies::inst().dbPrxyPgDta(), dialog, mailing.job,
                                                [&](const std::shared_ptr<CVLJob>&) { ++handedBack; });
    dialog->showModeless(false);
    ExtrProc::startOnIoThread(run);
    auto* text = dialog->findChild<QLabel*>(QString::number(ProgressDlgAsync::TEXT_ID));
    // Being held is not enough: the progress text must also have reached the label.
    ASSERT_TRUE(vltest::waitUntil([&] { return run->holding && text->text().contains(QStringLiteral("% complete")); }));
    vltest::drainEvents();
    EXPECT_TRUE(text->text().startsWith(QString::fromStdString("Processing " + mailing.job->id + "\nOverall ")));
    // The label must be tall enough for its text when wrapped at the present width.
    EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Letters extraction"));
    vltest::saveWindowsShot({wizard_, dialog}, "e6-extraction-progress.png");
    run->release();
    ASSERT_TRUE(vltest::waitUntil([&] { return handedBack == 1; })) << world.log();
}

} // namespace

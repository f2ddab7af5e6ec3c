// The results page on the known letter page: what a click on the address and a box on
// empty paper extract and show, and the pages that cannot give results (no pages, data
// missing, data that is no page, a page whose records cannot be walked).
#include "outside/libVLMeta/model/CVLJob.h"
#include "preview/qtmfc/PropertySheet.h"
#include "preview/wizard/zonetest/WizSelectJobPage.h"
#include "preview/wizard/zonetest/WizShowExtrPage.h"
#include "preview/wizard/zonetest/ZonePagePreview.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "servicelib/container/PageLoaderI.h"
#include "preview/wizard/zonetest/tests/ZoneTestWorld.h"
#include "servicelib/container/PageSaverI.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"
#include "tests/support/svcstub/TestWait.h"

#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <cstring>

using qtmfc::PropertySheet;

namespace zonetesttest {
namespace {

QWidget* picture(WizExtrZoneSheet& sheet)
{
    return sheet.addressPage().findChild<QWidget*>(QString::number(CVLWizAddr::PICTURE_ID));
}
QStringList names(WizExtrZoneSheet& sheet)
{
    QStringList texts;
    auto* list = sheet.resultsPage().findChild<QListWidget*>(QString::number(WizShowExtrPage::NAMES_ID));
    for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text();
    return texts;
}
QString value(WizExtrZoneSheet& sheet)
{
    return sheet.resultsPage().findChild<QPlainTextEdit*>(QString::number(WizShowExtrPage::VALUE_ID))->toPlainText();
}

// The value's lines; where the page reader puts word gaps is its own matter, so blanks
// are left out.
QStringList linesWithoutBlanks(QString value)
{
    value.remove(QLatin1Char(' '));
    return value.isEmpty() ? QStringList{} : value.split(QLatin1Char('\n'));
}

TEST(ResultsPage, TheMarkedZoneExtractsFromTheDrawnPage)
{
    struct Case {
        const char* what;
        QPoint from;  // in 0.01 mm
        QPoint to;    // the same for a click
        QStringList names;
        QString value;
    };
    ZoneTestWorld world;
    world.connect();
    world.seed({mailing("Letter", "new", 100, 1700000000)});
    for (const Case& c : {Case{"click on the address", {ADDRESS_X, ADDRESS_Y}, {ADDRESS_X, ADDRESS_Y}, {"postal"},
                               "Anna Lee\n1 Main Street"},
                          Case{"box around empty paper", {12000, 1500}, {19000, 4000}, {}, ""}}) {
        SCOPED_TRACE(c.what);
        WizExtrZoneSheet& sheet = world.showSheet();
        ASSERT_TRUE(pickAndMark(sheet, 0)) << world.serverLog();
        CVLWizAddr& address = sheet.addressPage();
        QTest::mousePress(picture(sheet), Qt::LeftButton, {}, pixelOf(address, c.from.x(), c.from.y()));
        QTest::mouseRelease(picture(sheet), Qt::LeftButton, {}, pixelOf(address, c.to.x(), c.to.y()));
        clickButton(sheet, PropertySheet::ID_WIZNEXT);
        ASSERT_EQ(sheet.activePage(), &sheet.resultsPage());
        EXPECT_EQ(sheet.wizardButtons(), PropertySheet::PSWIZB_BACK | PropertySheet::PSWIZB_FINISH);
        EXPECT_EQ(names(sheet), c.names);
        EXPECT_EQ(linesWithoutBlanks(value(sheet)), linesWithoutBlanks(c.value)) << value(sheet).toStdString();
        EXPECT_EQ(static_cast<std::size_t>(c.names.size()), sheet.resultsPage().fields().size());

        // The mark is in the mailing's zone, which Finish leaves to the opener.
        const Cfg::ExtractZone& zone = sheet.job()->extractPreset().zones().front();
        if (c.from == c.to) {
            EXPECT_NEAR(zone.mostProbablePoint().x, ADDRESS_X, MARK_TOLERANCE);
            EXPECT_NEAR(zone.mostProbablePoint().y, ADDRESS_Y, MARK_TOLERANCE);
        } else {
            EXPECT_NEAR(zone.location().left, 12000, MARK_TOLERANCE);
            EXPECT_NEAR(zone.location().bottom, 4000, MARK_TOLERANCE);
        }
        clickButton(sheet, PropertySheet::ID_WIZFINISH);
        EXPECT_EQ(sheet.result(), PropertySheet::ID_WIZFINISH);
        EXPECT_TRUE(world.prompts().shown().empty());
    }
}

std::string text(const SharedMemBuffer& bytes)
{
    return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
}

// A stored EMF whose first record after the header claims more bytes than there are:
// the header (and so the bounds) reads, the records cannot be walked.
std::string pageWithBrokenRecords()
{
    std::string emf = wiztest::emfPage(letterPageDescription());
    std::uint32_t headerSize = 0;
    std::memcpy(&headerSize, emf.data() + 4, 4);
    const std::uint32_t tooLarge = 0x7FFFFFF0;
    std::memcpy(emf.data() + headerSize + 4, &tooLarge, 4);
    const SharedMemBuffer stored = PageSaverI::zipDbData(emf.data(), emf.size());
    return text(stored);
}

// The address page draws the page first: what cannot be drawn stops there, with only
// Back left.
TEST(ResultsPage, PagesThatCannotBeDrawnStopOnTheAddressPage)
{
    struct Case {
        const char* what;
        bool storeRecord;                   // false: the mailing has no pages
        std::optional<std::string> stored;  // none: the page's data is missing
        bool box;
    };
    const SharedMemBuffer noPage = PageSaverI::zipDbData("not a metafile", 14);
    for (const Case& c : {Case{"no pages", false, std::nullopt, false}, Case{"data missing", true, std::nullopt, true},
                          Case{"data that is no page", true, text(noPage), true},
                          Case{"records that cannot be walked", true, pageWithBrokenRecords(), true}}) {
        SCOPED_TRACE(c.what);
        ZoneTestWorld world;
        world.connect();
        if (c.storeRecord)
            world.seedWithPageData("Letter", c.stored);
        else
            world.seed({mailing("Letter", "new", 100, 1700000000, false)});
        WizExtrZoneSheet& sheet = world.showSheet();
        ASSERT_TRUE(waitLoaded(sheet.selectPage())) << world.serverLog();
        selectRow(sheet.selectPage(), 0);
        clickButton(sheet, PropertySheet::ID_WIZNEXT);
        ASSERT_TRUE(vltest::waitUntil([&] { return sheet.activePage() == &sheet.addressPage(); }));
        if (c.box) {
            ASSERT_TRUE(vltest::waitUntil([&] { return !world.prompts().shown().empty(); }));
        }
        vltest::drainEvents();
        EXPECT_FALSE(sheet.addressPage().loaderPending());
        EXPECT_EQ(sheet.wizardButtons(), PropertySheet::PSWIZB_BACK);
        ASSERT_EQ(world.prompts().shown().size(), c.box ? 1u : 0u);
        if (c.box) {
            EXPECT_EQ(world.prompts().shown()[0].text, QStringLiteral("Failed to get page data from the database"));
        }
    }
}

// The results page itself, on a loaded page it cannot use: it does not open, says why in
// the log, and the page shown before stays with its buttons.
TEST(ResultsPage, ALoadedPageWithoutBoundsOrRecordsIsRefused)
{
    struct Case {
        const char* what;
        std::string stored;
        const char* logged;
    };
    ZoneTestWorld world;
    world.connect();
    world.seed({mailing("Letter", "new", 100, 1700000000)});
    const SharedMemBuffer noPage = PageSaverI::zipDbData("not a metafile", 14);
    for (const Case& c : {Case{"no bounds", text(noPage), WizShowExtrPage::NO_BOUNDS_LOG},
                          Case{"records that cannot be walked", pageWithBrokenRecords(), WizShowExtrPage::NOT_DRAWN_LOG}}) {
        SCOPED_TRACE(c.what);
        WizExtrZoneSheet& sheet = world.showSheet();
        ASSERT_TRUE(pickAndMark(sheet, 0)) << world.serverLog();
        const zonetest::LetterPage page = zonetest::firstLetterPage(*sheet.job());
        page.page->setData(PageLoaderI::unzipDbData(
            SharedMemBuffer::copyOf(reinterpret_cast<const unsigned char*>(c.stored.data()), c.stored.size())));
        vltest::LogTail log;
        EXPECT_FALSE(sheet.setActivePage(2));
        EXPECT_EQ(sheet.activePage(), &sheet.addressPage());
        EXPECT_EQ(sheet.wizardButtons(), PropertySheet::PSWIZB_BACK | PropertySheet::PSWIZB_NEXT);
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        EXPECT_TRUE(world.prompts().shown().empty());
    }
}

} // namespace
} // namespace zonetesttest

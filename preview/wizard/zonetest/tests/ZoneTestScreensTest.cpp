// The zone test as a user sees it: the select-document page listing one folder's mailings
// with their dates, and the results page after a click on the address. Under Xvfb
// (scripts/screenshots-preview.sh) the screens are saved as e9-select-document.png and
// e9-results.png.
#include "preview/qtmfc/PropertySheet.h"
#include "preview/wizard/zonetest/SelectJobListModel.h"
#include "preview/wizard/zonetest/WizSelectJobPage.h"
#include "preview/wizard/zonetest/WizShowExtrPage.h"
#include "preview/wizard/zonetest/tests/ZoneTestWorld.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScreenShots.h"

#include <QHeaderView>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <ctime>

using qtmfc::PropertySheet;

namespace zonetesttest {
namespace {

TEST(ZoneTestScreens, TheListOfAFolderAndTheResultsOfTheMarkedAddress)
{
    ZoneTestWorld world;
    world.connect();
    // The times count back from the present by one hour, two days and forty days, so the dates in
    // the saved picture depend on the day of the run.
    const std::int64_t now = std::time(nullptr);
    world.seed({mailing("Invoice 2041 Anna Lee", "draft", 102, now - 3600),
                mailing("Reminder for the Northern Division", "draft", 102, now - 2 * 86400),
                mailing("Quarterly statement", "draft", 102, now - 40 * 86400)});
    WizExtrZoneSheet& sheet = world.showSheet();
    WizSelectJobPage& page = sheet.selectPage();
    // The rows arrive after the sheet is shown, so counting them before the load has ended could
    // find too few.
    ASSERT_TRUE(waitLoaded(page)) << world.serverLog();
    ASSERT_EQ(shownTitles(page).size(), 3);
    for (const QString& received : shownReceived(page))
        EXPECT_FALSE(received.isEmpty());
    // Both columns show their whole texts.
    auto* list = page.findChild<QTreeView*>(QString::number(WizSelectJobPage::LIST_ID));
    // Texts are measured in the list's own font. A column must be wider than its widest text, not
    // just equal: a text of 140 pixels needs at least 141.
    const QFontMetrics metrics = list->fontMetrics();
    for (int column : {SelectJobListModel::TITLE, SelectJobListModel::RECEIVED}) {
        int widest = 0;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            widest = std::max(widest, metrics.horizontalAdvance(list->model()->index(row, column).data().toString()));
        EXPECT_GT(list->columnWidth(column), widest) << column;
    }
    // The selection shows in the first picture and is also what Next works on.
    selectRow(page, 0);
    vltest::saveWindowsShot({&sheet}, "e9-select-document.png");

    clickButton(sheet, PropertySheet::ID_WIZNEXT);
    // pixelOf() needs the drawn page's size, so the click must wait until the picture has a scale.
    ASSERT_TRUE(vltest::waitUntil([&] { return sheet.addressPage().scale() > 0; })) << world.serverLog();
    QTest::mouseClick(sheet.addressPage().findChild<QWidget*>(QString::number(CVLWizAddr::PICTURE_ID)),
                      Qt::LeftButton, {}, pixelOf(sheet.addressPage(), ADDRESS_X, ADDRESS_Y));
    clickButton(sheet, PropertySheet::ID_WIZNEXT);
    // Checked without waiting: Next has to switch to the results page within the click itself.
    ASSERT_EQ(sheet.activePage(), &sheet.resultsPage());
    auto* names = sheet.resultsPage().findChild<QListWidget*>(QString::number(WizShowExtrPage::NAMES_ID));
    auto* value = sheet.resultsPage().findChild<QPlainTextEdit*>(QString::number(WizShowExtrPage::VALUE_ID));
    // One name, because addressZone() holds a single field, the postal one.
    ASSERT_EQ(names->count(), 1);
    EXPECT_EQ(names->item(0)->text(), QStringLiteral("postal"));
    // A plain text document has one block per line, so two blocks stand for the name and the
    // street. An empty document would still count one.
    EXPECT_EQ(value->document()->blockCount(), 2);
    vltest::saveWindowsShot({&sheet}, "e9-results.png");
}

} // namespace
} // namespace zonetesttest

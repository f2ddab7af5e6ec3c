// The select-document page against the database server program: what each entry of the
// folder list lists and in which order, the column clicks, Next and the double click, going
// back, and two list loads in a row.
#include "outside/libVLMeta/model/CVLJob.h"
#include "preview/qtmfc/PropertySheet.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "preview/wizard/zonetest/SelectJobListModel.h"
#include "preview/wizard/zonetest/WizSelectJobPage.h"
#include "preview/wizard/zonetest/WizShowExtrPage.h"
#include "preview/wizard/zonetest/tests/ZoneTestWorld.h"
#include "servicelib/cfg/ExtractPreset.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"
#include "tests/support/svcstub/TestWait.h"

#include <QHeaderView>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <ctime>

using qtmfc::PropertySheet;

namespace zonetesttest {
namespace {

constexpr std::int64_t DAY = 86400;

// Gives each test its own world, connected to the database server and seeded with mailings on both
// sides of the limits the page applies: folder, status and age.
class SelectJobPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        world.connect();
        const std::int64_t now = std::time(nullptr);
        // Beta, Charlie and Alpha come from two folders that the Drafts entry lists together.
        // "Status 121" sits exactly on the excluded STATUS_LIMIT, while Uploaded, with -3, is just
        // above MIN_STATUS. Submitted at six days and the final one at eight lie a day either side
        // of LAST_WEEK_SECONDS, so the time the test itself takes does not matter. "Deleted" is in
        // a folder that no entry lists.
        world.seed({
            mailing("Beta", "new", 100, now - 3600),
            mailing("Charlie", "draft", 102, now - 7200),
            mailing("Alpha", "new", 100, 0),
            mailing("Status 121", "draft", 121, now - 60),
            mailing("Uploaded", "upload", -3, now - 3 * DAY),
            mailing("Submitted", "submit", 5, now - 6 * DAY),
            mailing("Final of last month", "final", 10, now - 30 * DAY),
            mailing("Final of eight days ago", "final", 10, now - 8 * DAY),
            mailing("Deleted", "deleted", 102, now - 100),
        });
    }
    WizSelectJobPage& show()
    {
        WizExtrZoneSheet& sheet = world.showSheet();
        // EXPECT and not ASSERT, as gtest's fatal assertions work only in functions returning
        // void; after a failed load the test goes on with the page as it is.
        EXPECT_TRUE(waitLoaded(sheet.selectPage())) << world.serverLog();
        return sheet.selectPage();
    }
    QTreeView* list(WizSelectJobPage& page) { return page.findChild<QTreeView*>(QString::number(WizSelectJobPage::LIST_ID)); }
    void clickColumn(WizSelectJobPage& page, int column)
    {
        QHeaderView* header = list(page)->header();
        // The header takes mouse events on its viewport, so the section's position is asked for in
        // viewport coordinates; the click lands 5 pixels inside its left edge.
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    }

    // A widget's double click as the window system sends it: press, release, double click.
    static void doubleClick(QWidget* widget, QPoint at)
    {
        QTest::mouseClick(widget, Qt::LeftButton, {}, at);
        QTest::mouseDClick(widget, Qt::LeftButton, {}, at);
    }

    ZoneTestWorld world;
};

// Goes through the three entries on one page, so each list also has to replace the one before it
// completely. "Status 121" and "Deleted" must not turn up under any entry.
TEST_F(SelectJobPage, EachEntryListsItsFoldersNewestFirst)
{
    WizSelectJobPage& page = show();
    struct Case {
        int entry;
        QStringList titles;
    };
    // The Drafts are loaded first, on activation.
    for (const Case& c : {Case{WizSelectJobPage::COMPLETED_LAST_WEEK, {"Uploaded", "Submitted"}},
                          Case{WizSelectJobPage::COMPLETED_ALL,
                               {"Uploaded", "Submitted", "Final of eight days ago", "Final of last month"}},
                          Case{WizSelectJobPage::DRAFTS, {"Beta", "Charlie", "Alpha"}}}) {
        SCOPED_TRACE(c.entry);
        chooseEntry(page, c.entry);
        // Checked before waitLoaded lets the replies in: during a load the list holds the single
        // "Updating..." row and the sheet has no button enabled.
        EXPECT_EQ(shownTitles(page), QStringList{SelectJobListModel::UPDATING});
        EXPECT_EQ(world.sheet()->wizardButtons(), 0);
        ASSERT_TRUE(waitLoaded(page)) << world.serverLog();
        EXPECT_EQ(shownTitles(page), c.titles);
        ASSERT_EQ(page.packs().size(), static_cast<std::size_t>(c.titles.size()));
        const QStringList received = shownReceived(page);
        for (int row = 0; row < received.size(); ++row) {
            // Alpha was never stamped (time 0): its cell stays empty.
            EXPECT_EQ(received[row].isEmpty(), c.titles[row] == "Alpha") << received[row].toStdString();
        }
    }
    EXPECT_TRUE(world.prompts().shown().empty());
}

// The first click on a column sorts ascending and a second one turns the order round; moving to
// another column starts ascending again. Alpha, with time 0, counts as the oldest in the Received
// order.
TEST_F(SelectJobPage, ColumnClicksSortAscendingFirstThenTheOtherWay)
{
    WizSelectJobPage& page = show();
    ASSERT_EQ(shownTitles(page), (QStringList{"Beta", "Charlie", "Alpha"}));
    struct Click {
        int column;
        QStringList titles;
    };
    for (const Click& c : {Click{SelectJobListModel::TITLE, {"Alpha", "Beta", "Charlie"}},
                           Click{SelectJobListModel::TITLE, {"Charlie", "Beta", "Alpha"}},
                           Click{SelectJobListModel::RECEIVED, {"Alpha", "Charlie", "Beta"}},
                           Click{SelectJobListModel::RECEIVED, {"Beta", "Charlie", "Alpha"}}}) {
        // A row is selected before each click so that the buttons going from Next to none show
        // that sorting drops the selection.
        selectRow(page, 0);
        ASSERT_EQ(world.sheet()->wizardButtons(), PropertySheet::PSWIZB_NEXT);
        clickColumn(page, c.column);
        EXPECT_EQ(shownTitles(page), c.titles);
        EXPECT_EQ(world.sheet()->wizardButtons(), 0);
    }
    // Next loads the mailing shown in the selected row, in the order shown now.
    selectRow(page, 1);
    clickButton(*world.sheet(), PropertySheet::ID_WIZNEXT);
    ASSERT_TRUE(vltest::waitUntil([&] { return world.sheet()->job() != nullptr; }));
    EXPECT_EQ(world.sheet()->job()->title, "Charlie");
}

// Both refusals show a box and leave the page active with no mailing given to the sheet. The boxes
// add up in shown(), hence the counts 1 and then 2.
TEST_F(SelectJobPage, NextWhileLoadingOrWithoutASelectionStays)
{
    WizSelectJobPage& page = show();
    WizExtrZoneSheet& sheet = *world.sheet();
    // The "Updating..." row can be chosen; Next then says the list is still loading.
    chooseEntry(page, WizSelectJobPage::COMPLETED_ALL);
    ASSERT_TRUE(page.loading());
    selectRow(page, 0);
    EXPECT_EQ(sheet.wizardButtons(), PropertySheet::PSWIZB_NEXT);
    clickButton(sheet, PropertySheet::ID_WIZNEXT);
    ASSERT_EQ(world.prompts().shown().size(), 1u);
    EXPECT_EQ(world.prompts().shown().back().text, QString::fromLatin1(WizSelectJobPage::STILL_LOADING));

    // The new list has no selection (Next stays enabled, as the list's fill changes no
    // button).
    ASSERT_TRUE(waitLoaded(page));
    clickButton(sheet, PropertySheet::ID_WIZNEXT);
    ASSERT_EQ(world.prompts().shown().size(), 2u);
    EXPECT_EQ(world.prompts().shown().back().text, QString::fromLatin1(WizSelectJobPage::SELECT_FIRST));
    // Anything a refused Next might have started gets its chance to run before the state is
    // checked.
    vltest::drainEvents();
    EXPECT_EQ(sheet.activePage(), &page);
    EXPECT_FALSE(page.loading());
    EXPECT_EQ(sheet.job(), nullptr);
}

TEST_F(SelectJobPage, ADoubleClickOnAnItemLoadsItAndMovesOnOnEmptyPaperNothing)
{
    WizSelectJobPage& page = show();
    QTreeView* view = list(page);
    // Five pixels above the viewport's lower edge, below the three rows, where no item is hit.
    doubleClick(view->viewport(), QPoint(20, view->viewport()->height() - 5));
    vltest::drainEvents();
    EXPECT_FALSE(page.loading());
    EXPECT_EQ(world.sheet()->activePage(), &page);
    EXPECT_EQ(shownTitles(page), (QStringList{"Beta", "Charlie", "Alpha"}));

    // Row 1 of the newest-first Drafts is Charlie.
    doubleClick(view->viewport(), view->visualRect(view->model()->index(1, 0)).center());
    ASSERT_TRUE(vltest::waitUntil([&] { return world.sheet()->activePage() == &world.sheet()->addressPage(); }))
        << world.serverLog();
    const std::shared_ptr<CVLJob>& job = world.sheet()->job();
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->title, "Charlie");
    // Reset to a new mailing whose preset holds the tested zone alone.
    EXPECT_EQ(job->status, CVLJob::STATUS_NEW);
    EXPECT_EQ(job->folder, "new");
    ASSERT_EQ(job->extractPreset().zones().size(), 1u);
    EXPECT_EQ(zoneJson(job->extractPreset().zones()[0]), zoneJson(addressZone()));
    EXPECT_TRUE(world.prompts().shown().empty());
}

// Marks a zone on one mailing, goes back to the first page and picks another: the mark must stay
// with the first mailing and not show up in the zone of the second.
TEST_F(SelectJobPage, GoingBackClearsTheTriedMailingAndTheNextOneIsResetAgain)
{
    WizExtrZoneSheet& sheet = world.showSheet();
    ASSERT_TRUE(pickAndMark(sheet, 0)) << world.serverLog();
    ASSERT_EQ(sheet.job()->title, "Beta");
    const std::shared_ptr<CVLJob> tried = sheet.job();
    // A mark on the tried mailing's zone.
    QWidget* picture = sheet.addressPage().findChild<QWidget*>(QString::number(CVLWizAddr::PICTURE_ID));
    // The point is 120 mm across and 200 mm down the page, in 0.01 mm; pixelOf turns it into a
    // position on the picture.
    QTest::mouseClick(picture, Qt::LeftButton, {}, pixelOf(sheet.addressPage(), 12000, 20000));
    clickButton(sheet, PropertySheet::ID_WIZNEXT);
    ASSERT_TRUE(vltest::waitUntil([&] { return sheet.activePage() == &sheet.resultsPage(); }));
    // Confirms that the click did change the tried mailing's zone; without that, the comparison at
    // the end would prove nothing.
    EXPECT_NE(zoneJson(tried->extractPreset().zones()[0]), zoneJson(addressZone()));

    clickButton(sheet, PropertySheet::ID_WIZBACK);
    ASSERT_EQ(sheet.activePage(), &sheet.addressPage());
    clickButton(sheet, PropertySheet::ID_WIZBACK);
    ASSERT_EQ(sheet.activePage(), &sheet.selectPage());
    // Showing the first page again takes the mailing from the sheet and starts a new load of the
    // list.
    EXPECT_EQ(sheet.job(), nullptr);
    EXPECT_TRUE(sheet.selectPage().loading());

    // The list is loaded anew, newest first, so row 1 is Charlie.
    ASSERT_TRUE(pickAndMark(sheet, 1)) << world.serverLog();
    ASSERT_EQ(sheet.job()->title, "Charlie");
    ASSERT_EQ(sheet.job()->extractPreset().zones().size(), 1u);
    EXPECT_EQ(zoneJson(sheet.job()->extractPreset().zones()[0]), zoneJson(addressZone()));
}

// The first load's replies wait for the GUI thread when the second load starts: none of
// them may reach the list.
TEST_F(SelectJobPage, TwoLoadsInARowShowOnlyTheSecondOnesMailingsEachOnce)
{
    WizSelectJobPage& page = show();
    const std::size_t waitingBefore = GuiDispatchWnd::inst()->waitingCount();
    chooseEntry(page, WizSelectJobPage::COMPLETED_ALL);
    // The Completed entry asks for three listings, one per folder, so three more waiting calls
    // mean that all its replies have arrived but none has been handled yet.
    ASSERT_TRUE(vltest::eventually([&] { return GuiDispatchWnd::inst()->waitingCount() >= waitingBefore + 3; }));
    std::vector<QStringList> fills;
    // Records what the list shows after each model reset, so that a wrong fill is caught even if a
    // later one replaces it.
    const QMetaObject::Connection watch = QObject::connect(&page.listModel(), &QAbstractItemModel::modelReset,
                                                           [&] { fills.push_back(shownTitles(page)); });
    // Starting this load makes the page let go of the first procedure, whose waiting replies then
    // no longer have a page to fill.
    chooseEntry(page, WizSelectJobPage::DRAFTS);
    ASSERT_TRUE(waitLoaded(page));
    vltest::drainEvents();
    // The lambda refers to the local fills, which goes at the end of this test body, while the
    // fixture's world and its page live on until after it.
    QObject::disconnect(watch);
    const QStringList drafts{"Beta", "Charlie", "Alpha"};
    ASSERT_FALSE(fills.empty());
    // Only two contents are allowed at any reset: the "Updating..." row or the complete Drafts. A
    // completed mailing or a partly filled list fails here.
    for (const QStringList& shown : fills)
        EXPECT_TRUE(shown == QStringList{SelectJobListModel::UPDATING} || shown == drafts) << shown.join(", ").toStdString();
    EXPECT_EQ(shownTitles(page), drafts);
    // Three entries, not six or more: the replies of the two loads were not added together.
    EXPECT_EQ(page.packs().size(), 3u);
}

} // namespace
} // namespace zonetesttest

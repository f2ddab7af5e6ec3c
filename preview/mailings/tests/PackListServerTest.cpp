// The all-mailings window on the database server program: what the document loads and
// watches reaches the list on screen, and tab switches stop and restart the work.
#include "preview/mailings/CAllPacksFrame.h"
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/list/CAllPacksView.h"
#include "preview/mailings/list/PackListModel.h"
#include "preview/mailings/tests/AllPacksTestSupport.h"
#include "preview/qtmfc/TabGroups.h"

#include "outside/libVLDB/PackCmds.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/gui/GuiWait.h"

#include <QAbstractItemModelTester>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace allpackstest {
namespace {

// Loads folders from a test database server through the document and checks the rows that reach
// the list view. The fixture builds the window by hand as one tab of a tab group, so that a test
// can put another tab in front and bring the window back. A test seeds mailings, picks the folder
// on the frame, waits until the document has settled and compares row ids. Changes by a second
// client go straight to the server, so only the monitor can bring them to the list.
class PackListServer : public AllPacksDocTest {
protected:
    void SetUp() override
    {
        AllPacksDocTest::SetUp();
        frame = new CAllPacksFrame;
        frame->watch(groups);
        auto* wrapper = new PcksCtrlViewWrap(*doc);
        wrapper->create();
        frame->setView(wrapper);
        groups.addFrame(frame);
        wrapper->onInitialUpdate();
        view = wrapper->list();
        // Fatal mode aborts the run at the first model signal or index that breaks Qt's rules, so
        // every test here also checks the model.
        tester = std::make_unique<QAbstractItemModelTester>(&view->model(),
                                                            QAbstractItemModelTester::FailureReportingMode::Fatal);
        groups.resize(1000, 600);
        groups.show();
    }
    void TearDown() override
    {
        // The tester refers to the view's model and the window's wrapper to the document, so they
        // go in that order: tester, frame, then the base fixture.
        tester.reset();
        delete frame.data();
        AllPacksDocTest::TearDown();
    }
    // Sorted, so tests compare which rows are listed and not their order. The placeholder row is
    // null and comes out as "-", so it counts in the size.
    std::vector<std::string> rowIds() const
    {
        std::vector<std::string> ids;
        for (PackRow row : view->model().rows())
            ids.push_back(row ? row->id : "-");
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    void moveByOtherClient(const std::string& id, const std::string& folder)
    {
        auto exchange = std::make_shared<testdb::DBExchange>();
        // Only the id and the folder carry real values; the other arguments are the INVALID
        // constants.
        Ipc::PackInfo update(id, Ipc::PackInfoPartial::LONG_INVALID, folder, Ipc::PackInfoPartial::STR_INVALID,
                             Ipc::PackInfoPartial::TIME_INVALID);
        ASSERT_EQ(runOther(std::make_shared<Ipc::DB::UpdatePackInfo>(exchange, update)), "");
    }

    qtmfc::TabGroups groups;
    QPointer<CAllPacksFrame> frame;
    CAllPacksView* view = nullptr;
    std::unique_ptr<QAbstractItemModelTester> tester;
};

TEST_F(PackListServer, TheMonitorTakesADraftMovedByAnotherClientOffTheScreen)
{
    std::vector<std::string> drafts = seed({"draft", 102, 1700000000}, 3);
    frame->setCurrFolder(FOLDER_DRAFTS);
    ASSERT_TRUE(settled());
    std::sort(drafts.begin(), drafts.end());
    EXPECT_EQ(rowIds(), drafts);
    ASSERT_TRUE(doc->isMonitoring());

    // The monitor may be registered after the first change: move until one arrives.
    bool gone = false;
    // Even attempts move the draft out and wait for the list to drop from 3 rows to 2. Odd ones
    // only move it back, so that the next move out is a change again. The loop can end early only
    // after a move out, which leaves the draft in "upload".
    for (int attempt = 0; attempt < 50 && !gone; ++attempt) {
        moveByOtherClient(drafts[1], attempt % 2 ? "draft" : "upload");
        gone = attempt % 2 == 0 && vltest::waitUntil([&] { return rowIds().size() == 2; });
    }
    ASSERT_TRUE(gone);
    EXPECT_EQ(rowIds(), (std::vector<std::string>{drafts[0], drafts[2]}));
}

TEST_F(PackListServer, AnotherTabStopsTheLoadAndTheMonitorAndComingBackReloads)
{
    const std::vector<std::string> drafts = seed({"draft", 102, 1700000000}, 2);
    frame->setCurrFolder(FOLDER_DRAFTS);
    ASSERT_TRUE(settled());
    ASSERT_TRUE(doc->isMonitoring());

    auto* other = new qtmfc::ChildFrame;
    other->setWindowTitle(QStringLiteral("Other"));
    // Adding a frame also brings it to the front, which is what stops the document's work.
    groups.addFrame(other);
    EXPECT_FALSE(doc->isMonitoring());
    EXPECT_FALSE(doc->isLoading());

    // A draft stored meanwhile shows once the window is back.
    seed({"draft", 102, 1700000100});
    groups.activate(frame);
    // A short load may already have given way to the monitor, so either state shows that work
    // restarted.
    EXPECT_TRUE(doc->isLoading() || doc->isMonitoring());
    ASSERT_TRUE(settled());
    EXPECT_TRUE(vltest::waitUntil([&] { return rowIds().size() == 3; }));
    EXPECT_TRUE(doc->isMonitoring());
    EXPECT_EQ(frame->getCurrFolder(), FOLDER_DRAFTS);

    // Switching away while the folder loads stops it: nothing reaches the list after.
    seed({"draft", 102, 1700000200}, 300);
    // Picking the folder that is already current loads it again; 300 more drafts keep that load
    // running until the tab switch.
    frame->setCurrFolder(FOLDER_DRAFTS);
    ASSERT_TRUE(doc->isLoading());
    groups.activate(other);
    EXPECT_FALSE(doc->isLoading());
    EXPECT_FALSE(doc->isMonitoring());
    // How many rows had arrived by now varies, so the count is only compared with itself after the
    // queued events have run.
    const std::size_t shown = view->model().rows().size();
    vltest::drainEvents();
    EXPECT_EQ(view->model().rows().size(), shown);
}

TEST_F(PackListServer, ARenameWhileTheFolderLoadsIsRefusedAndTheTitleKept)
{
    // A thousand drafts keep the load going for the whole edit, which the later isLoading() checks
    // confirm.
    seed({"draft", 102, 1700000000, "Original"}, 1000);
    frame->setCurrFolder(FOLDER_DRAFTS);
    ASSERT_TRUE(vltest::waitUntil([&] { return view->model().rowCount() > 1; }));
    ASSERT_TRUE(doc->isLoading());
    ASSERT_FALSE(view->model().row(0)); // "Updating..." while the load runs
    view->selectionModel()->select(view->model().index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Later batches can shift the rows, so the mailing is held by pointer and not by row number.
    const Ipc::PackInfo* renamed = view->selection().front();
    ASSERT_TRUE(view->editLabel(1));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    auto* editor = view->findChild<QLineEdit*>();
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Too early"));
    ASSERT_TRUE(view->labelBeingEdited());
    ASSERT_TRUE(doc->isLoading());
    QTest::keyClick(editor, Qt::Key_Return);
    // The edit ends from the event loop, while the load still runs.
    QCoreApplication::processEvents();
    EXPECT_FALSE(view->labelBeingEdited());
    // The refusal shows as a prompt with the loading text, and the summary keeps its title.
    ASSERT_FALSE(prompts->shown().empty());
    EXPECT_EQ(prompts->shown().back().text.toStdString(), CAllPacksMFCDoc::LOADING_TEXT);
    EXPECT_EQ(renamed->title, "Original");
    ASSERT_TRUE(settled());
    EXPECT_TRUE(view->model().row(0)); // the placeholder goes with the last batch
}

} // namespace
} // namespace allpackstest

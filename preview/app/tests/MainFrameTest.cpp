// The main window's own mechanisms: the all-mailings window opened once with its
// folder, the re-initialisation that closes every document and opens what was asked,
// the close that waits for every document, the "Windows..." dialog, and the File menu's
// commands with their states and keys.
#include "preview/app/CMainMDIFrame.h"
#include "preview/app/FolderListFrame.h"
#include "preview/app/tests/StartUpTestSupport.h"
#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/DocTemplate.h"
#include "preview/qtmfc/Document.h"
#include "preview/qtmfc/TabGroups.h"
#include "preview/qtmfc/View.h"
#include "servicelib/commands/PartCmds.h"
#include "tests/support/capture/ServiceProcess.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/svcstub/TestWait.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPageSetupDialog>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

namespace pvtest {
namespace {

// Globals because the frames are created inside the template factories, where the fixture cannot
// hand them anything. g_folders records each setCurrFolder call in order; the fixture's
// constructor resets both.
std::vector<int> g_folders;
bool g_refuseClose = false;

// The all-mailings frame's folder list, as far as the main window uses it.
class FolderFrame : public qtmfc::ChildFrame, public FolderListFrame {
public:
    void setCurrFolder(int folder) override { g_folders.push_back(folder); }
};

// A mailing window whose closing can be refused (unsaved changes kept).
class KeepingFrame : public qtmfc::ChildFrame {
public:
    // Asks the flag at each attempt, so a test can change the answer while its windows are open.
    bool canCloseFrame() override { return !g_refuseClose; }
};

// Builds a template with a plain document and view, in which only the frame differs. That is
// enough here because these tests look at windows, folders and closing, not at contents.
std::unique_ptr<qtmfc::DocTemplate> templateOf(int id, std::function<std::unique_ptr<qtmfc::ChildFrame>()> frame)
{
    return std::make_unique<qtmfc::DocTemplate>(
        id, [] { return std::make_unique<qtmfc::Document>(); }, std::move(frame),
        [](qtmfc::Document& doc) { return std::make_unique<qtmfc::View>(doc); });
}

// Replaces two of the plain templates and leaves the others as they are.
CVLPreviewApp::Templates frameTemplates()
{
    CVLPreviewApp::Templates templates = CVLPreviewApp::plainTemplates();
    templates.allPacks = templateOf(4, [] { return std::make_unique<FolderFrame>(); });
    templates.pack = templateOf(2, [] { return std::make_unique<KeepingFrame>(); });
    return templates;
}

class MainFrame : public StartUpTest {
protected:
    // The templates go to the base class because the application is built there; replacing them
    // later in the body would be another path than the program's own. The body clears the globals,
    // which still hold what the previous test left.
    MainFrame() : StartUpTest(frameTemplates())
    {
        g_folders.clear();
        g_refuseClose = false;
        auto dialogs = std::make_unique<vltest::ScriptedFileDialogs>();
        // Keeps a plain pointer before the ownership moves to the application. It is valid only as
        // long as the application holds on to these dialogs.
        files = dialogs.get();
        app.setFileDialogs(std::move(dialogs));
    }
    // The states the idle pass gives the commands.
    void refreshCommands() { app.runIdlePass(); }
    // Shows the state as of the last idle pass, so refreshCommands has to come first after a
    // change.
    bool enabled(int id) { return frame().action(id)->isEnabled(); }
    void activateMainWindow()
    {
        // A disabled window takes no key presses, so it is enabled before it is activated.
        frame().setEnabled(true);
        frame().show();
        QApplication::setActiveWindow(&frame());
        // A failed ASSERT leaves only this helper, not the test that called it; the test goes on
        // and fails at its own checks.
        ASSERT_TRUE(vltest::waitUntil([&] { return QApplication::activeWindow() == &frame(); }));
    }
    void press(Qt::Key key) { QTest::keyClick(&frame(), key, Qt::ControlModifier); }
    vltest::ScriptedFileDialogs* files = nullptr;
    CMainMDIFrame& frame() { return app.mainFrame(); }
    std::size_t packs() { return app.docManager().documents(app.packTemplate()).size(); }
    std::size_t allPacks() { return app.docManager().documents(app.allPacksTemplate()).size(); }
};

TEST_F(MainFrame, TheAllMailingsWindowOpensOnceAndShowsTheFolder)
{
    app.OpenDocumentFile(QStringLiteral("M1"));
    frame().showAllPacks(0);
    EXPECT_EQ(allPacks(), 1u);
    qtmfc::ChildFrame* all = frame().tabGroups().activeFrame();
    // Makes another window the active one, so that the next call has to bring the existing
    // all-mailings window to the front.
    app.OpenDocumentFile(QStringLiteral("M2"));

    frame().showAllPacks(5);
    EXPECT_EQ(allPacks(), 1u);
    EXPECT_EQ(frame().tabGroups().activeFrame(), all);
    frame().showAllPacks(3, true); // left as it is
    // Three calls but two entries: 0 on opening, 5 on the second call, and no 3, because the last
    // call passed true and left the folder alone.
    EXPECT_EQ(g_folders, (std::vector<int>{0, 5}));
}

TEST_F(MainFrame, TheUserSettingsWaitForTheConfigurationEditor)
{
    EXPECT_FALSE(app.hasConfigEditor());
    EXPECT_FALSE(frame().action(CMainMDIFrame::ID_USER_SETTINGS)->isEnabled());
    vltest::LogTail log;
    // Without an editor the request must end in a log line and open no document, even when it does
    // not come through the disabled menu command.
    frame().showConfig(nullptr);
    EXPECT_TRUE(app.docManager().documents(app.configTemplate()).empty());
    EXPECT_TRUE(log.contains("The configuration editor is not available")) << log.text();
}

TEST_F(MainFrame, AReinitialisationClosesEverythingAndOpensTheFirstTextAskedFor)
{
    vltest::SvcFixtureStub svc(R"({"nodes": {"u=ann/o=sales/a=acme": {"app": {"m": 0}}}})");
    useService(svc.address());
    app.OpenDocumentFile(QStringLiteral("M1"));
    frame().showAllPacks(0);

    // Only notes the request; the work is done later from the event loop. That is why
    // reinitPending is still true below and why a second call can meet a waiting one.
    frame().reinitCfg(QStringLiteral("M7"));
    frame().reinitCfg(QString()); // ignored: the first request still waits
    EXPECT_TRUE(frame().reinitPending());
    ASSERT_TRUE(vltest::waitUntil([&] { return app.docManager().findOpen(app.packTemplate(), "M7") != nullptr; }));
    vltest::drainEvents();
    EXPECT_FALSE(frame().reinitPending());
    EXPECT_EQ(packs(), 1u);
    // The all-mailings window was open before and has to be gone: the request named a mailing, so
    // only M7 is opened afterwards.
    EXPECT_EQ(allPacks(), 0u);
    // One request for two calls shows that the ignored one did not start a procedure of its own.
    EXPECT_EQ(countOf(svc, Ipc::GetAppCfg::TAG), 1);
    EXPECT_EQ(frame().appTitle().toStdString(), "Lettrove [ann, sales, acme]");

    // Empty: the all-mailings window in its drafts.
    frame().reinitCfg(QString());
    ASSERT_TRUE(vltest::waitUntil([&] { return allPacks() == 1u; }));
    EXPECT_EQ(packs(), 0u);
    EXPECT_EQ(g_folders.back(), 0);
}

TEST_F(MainFrame, ClosingWaitsForEveryDocumentAndStopsReinitialisations)
{
    app.OpenDocumentFile(QStringLiteral("M1"));
    app.OpenDocumentFile(QStringLiteral("M2"));
    frame().show();
    g_refuseClose = true;
    // A single refusal keeps the whole program open, and both documents stay: M2 must not be lost
    // because M1 refused, or the other way round.
    EXPECT_FALSE(frame().close());
    EXPECT_TRUE(frame().isVisible());
    EXPECT_EQ(packs(), 2u);

    g_refuseClose = false;
    EXPECT_TRUE(frame().close());
    vltest::drainEvents();
    EXPECT_EQ(packs(), 0u);
    // A re-initialisation asked for while closing starts nothing.
    frame().reinitCfg(QStringLiteral("M3"));
    // A re-initialisation would start from the event loop, so the queued events have to run before
    // zero documents can mean that nothing was started.
    vltest::drainEvents();
    EXPECT_EQ(packs(), 0u);
}

// Against the real service: a quit that a document refused, then a change of
// configuration (what the registrations and the configuration editor ask for).
TEST_F(MainFrame, ARefusedQuitLeavesTheReinitialisationWorking)
{
    // The database server comes first because its port goes into the configuration the service is
    // started with.
    testdb::ScratchDBServer db;
    ASSERT_TRUE(db.process().listening());
    const capturetest::ServiceProcess svc(
        {VL_SERVICE_PROGRAM, VL_VLDEMO_PROGRAM}, db.port(),
        R"({"svc_registered": true, "nodes": {"u=ann/o=sales/a=acme": {"app": {"m": 0, "db_host": "127.0.0.1:)" +
            db.port() + R"(", "db_name": "annsdb"}}}})");
    useService("127.0.0.1:" + std::to_string(svc.port()), "u=ann/o=sales/a=acme");
    app.OpenDocumentFile(QStringLiteral("M1"));
    frame().show();
    g_refuseClose = true;
    EXPECT_FALSE(frame().close());
    // The refused close must leave no trace. If the window still took itself for closing, it would
    // ignore the request below, just as the previous test expects after a close that went through.
    EXPECT_FALSE(frame().reinitPending());

    // The documents close (M1 still refuses), the configuration is found, M3 opens.
    frame().reinitCfg(QStringLiteral("M3"));
    // Goes through the real service, so its output is printed if M3 never opens.
    ASSERT_TRUE(vltest::waitUntil([&] { return app.docManager().findOpen(app.packTemplate(), "M3") != nullptr; }))
        << svc.output();
    EXPECT_EQ(frame().appTitle().toStdString(), "Lettrove [ann, sales, acme]");
    EXPECT_EQ(Proxies::inst().dbName(), "annsdb");
    EXPECT_TRUE(frame().isVisible());
}

TEST_F(MainFrame, TheFileMenuHoldsTheCommandsInTheirOrder)
{
    QMenu* file = frame().menuBar()->actions().at(0)->menu();
    ASSERT_NE(file, nullptr);
    std::vector<std::string> texts;
    // Separators are actions with an empty text and appear as "" in the list, so their places are
    // compared too. Open alone carries its key in the text, after the tab.
    for (QAction* item : file->actions())
        texts.push_back(item->text().toStdString());
    EXPECT_EQ(texts, (std::vector<std::string>{"&New", "&Open...\tCtrl+O", "P&rint Setup...", "", "&User Settings", "",
                                               "E&xit"}));
}

TEST_F(MainFrame, NewAndOpenWaitForAUserConfiguration)
{
    struct Case {
        int id;
        // Whether the command is enabled without a user configuration. With one, all six are.
        bool withoutCfg;
    } const cases[] = {
        {CMainMDIFrame::ID_FILE_NEW, false},        {CMainMDIFrame::ID_FILE_OPEN, false},
        {CMainMDIFrame::ID_FILE_PRINT_SETUP, true}, {CMainMDIFrame::ID_APP_EXIT, true},
        {CMainMDIFrame::ID_APP_ABOUT, true},        {CMainMDIFrame::ID_WINDOW_MANAGER, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        frame().setNoUserCfg(true);
        // The actions change only in the idle pass, so both halves of the loop need it after
        // setNoUserCfg. Without it the second half would still see the states of the first.
        refreshCommands();
        EXPECT_EQ(enabled(c.id), c.withoutCfg);
        frame().setNoUserCfg(false);
        refreshCommands();
        EXPECT_TRUE(enabled(c.id));
    }
    // A disabled command does nothing, whatever its action shows.
    frame().setNoUserCfg(true);
    // A disabled QAction ignores trigger(), so it is enabled by hand to get as far as the command.
    // The command has to look at its own state again and refuse.
    frame().action(CMainMDIFrame::ID_FILE_NEW)->setEnabled(true);
    frame().action(CMainMDIFrame::ID_FILE_NEW)->trigger();
    EXPECT_EQ(allPacks(), 0u);
}

TEST_F(MainFrame, NewOpensAnotherAllMailingsWindowAndOpenAMailingFile)
{
    frame().setNoUserCfg(false);
    refreshCommands();
    // Triggered twice for two windows: unlike showAllPacks, which goes back to the open one, this
    // command opens another each time, and each starts in folder 0.
    frame().action(CMainMDIFrame::ID_FILE_NEW)->trigger();
    frame().action(CMainMDIFrame::ID_FILE_NEW)->trigger();
    EXPECT_EQ(allPacks(), 2u);
    EXPECT_EQ(g_folders, (std::vector<int>{0, 0}));

    // The answer is queued before the command runs, because the command asks for the file name
    // while trigger() is still running.
    files->answerNext(QStringLiteral("/home/ann/letters.vlm"));
    frame().action(CMainMDIFrame::ID_FILE_OPEN)->trigger();
    ASSERT_EQ(packs(), 1u);
    EXPECT_EQ(app.docManager().documents(app.packTemplate()).front()->pathName(), QStringLiteral("/home/ann/letters.vlm"));
    ASSERT_EQ(files->filters().size(), 1u);
    EXPECT_TRUE(files->filters()[0].startsWith(QStringLiteral("Lettrove Files (*.vlm)"))) << files->filters()[0].toStdString();

    files->answerNext(std::nullopt); // cancelled
    frame().action(CMainMDIFrame::ID_FILE_OPEN)->trigger();
    // The second entry proves that the dialog was asked for and that its cancelling, not a missing
    // dialog, kept the number of mailings at one.
    EXPECT_EQ(files->filters().size(), 2u);
    EXPECT_EQ(packs(), 1u);
}

TEST_F(MainFrame, PrintSetupShowsThePageSetupOfTheProgramsPrinter)
{
    QPrinter* shownFor = nullptr;
    auto seen = vltest::whenModal([&](QWidget& modal) {
        if (auto* setup = dynamic_cast<QPageSetupDialog*>(&modal))
            shownFor = setup->printer();
        // Rejects whatever dialog came up, also a wrong one, so that trigger() returns and the
        // test can fail on the null pointer below.
        dynamic_cast<QDialog&>(modal).reject();
    });
    frame().action(CMainMDIFrame::ID_FILE_PRINT_SETUP)->trigger();
    EXPECT_TRUE(*seen);
    ASSERT_NE(shownFor, nullptr);
    // Compares addresses: the dialog has to work on the application's own printer object, since
    // settings made on a copy would be lost when it closes.
    EXPECT_EQ(shownFor, &app.printer());
}

// Ctrl+Q closes a window that knows the command itself (a mailing window) and leaves
// the program elsewhere; Ctrl+N belongs to the mailing window's Submit, not to New.
TEST_F(MainFrame, TheKeysReachTheActiveWindowsCommandFirst)
{
    constexpr int ID_FILE_CLOSE = 57602;
    frame().setNoUserCfg(false);
    activateMainWindow();

    // A cancelled answer is enough: Ctrl+O only has to bring up the dialog, which the recorded
    // filter shows.
    files->answerNext(std::nullopt);
    press(Qt::Key_O);
    EXPECT_EQ(files->filters().size(), 1u);

    press(Qt::Key_N);
    EXPECT_EQ(allPacks(), 0u);

    app.OpenDocumentFile(QStringLiteral("M1"));
    int closes = 0;
    // Plays the part of a mailing window that knows the command. It only counts and closes
    // nothing, so the main window staying visible shows that the key went no further.
    frame().tabGroups().activeFrame()->addCommandHandler(ID_FILE_CLOSE, [&] { ++closes; });
    press(Qt::Key_Q);
    EXPECT_EQ(closes, 1);
    EXPECT_TRUE(frame().isVisible());

    // With the frame gone nobody handles the command any more. The same key now closes the main
    // window, while the count stays at one.
    frame().tabGroups().activeFrame()->closeFrame();
    vltest::drainEvents();
    press(Qt::Key_Q);
    EXPECT_EQ(closes, 1);
    EXPECT_FALSE(frame().isVisible());
}

TEST_F(MainFrame, TheWindowsDialogActivatesAndClosesWindows)
{
    app.OpenDocumentFile(QStringLiteral("M1"));
    app.OpenDocumentFile(QStringLiteral("M2"));
    app.OpenDocumentFile(QStringLiteral("M3"));
    int listed = 0;
    int listedAfterClose = 0;
    auto seen = vltest::whenModal([&](QWidget& modal) {
        auto* list = modal.findChild<QListWidget*>();
        listed = list->count();
        // Starts from an empty selection, so that exactly the first two rows are closed whatever
        // the dialog had selected when it opened.
        list->clearSelection();
        list->item(0)->setSelected(true);
        list->item(1)->setSelected(true);
        for (QPushButton* button : modal.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("&Close Window(s)"))
                button->click();
        // Read while the dialog is still open: it has to update its list at once, from three rows
        // to one.
        listedAfterClose = list->count();
        // The list has shrunk, so row 0 is now the window that was left, M3.
        list->setCurrentRow(0);
        for (QPushButton* button : modal.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("&Activate"))
                button->click();
    });
    frame().showWindowsDialog();
    vltest::drainEvents();
    EXPECT_TRUE(*seen);
    EXPECT_EQ(listed, 3);
    EXPECT_EQ(listedAfterClose, 1);
    ASSERT_EQ(packs(), 1u);
    EXPECT_EQ(app.docManager().documents(app.packTemplate()).front()->pathName(), QStringLiteral("M3"));
}

} // namespace
} // namespace pvtest

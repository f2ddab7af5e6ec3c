// The main window's own mechanisms: the all-mailings window opened once with its
// folder, the re-initialisation that closes every document and opens what was asked,
// the close that waits for every document, and the "Windows..." dialog.
#include "preview/app/CMainMDIFrame.h"
#include "preview/app/FolderListFrame.h"
#include "preview/app/tests/StartUpTestSupport.h"
#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/DocTemplate.h"
#include "preview/qtmfc/Document.h"
#include "preview/qtmfc/TabGroups.h"
#include "preview/qtmfc/View.h"
#include "servicelib/commands/PartCmds.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/svcstub/TestWait.h"

#include <QAction>
#include <QDialog>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <vector>

namespace pvtest {
namespace {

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
    bool canCloseFrame() override { return !g_refuseClose; }
};

std::unique_ptr<qtmfc::DocTemplate> templateOf(int id, std::function<std::unique_ptr<qtmfc::ChildFrame>()> frame)
{
    return std::make_unique<qtmfc::DocTemplate>(
        id, [] { return std::make_unique<qtmfc::Document>(); }, std::move(frame),
        [](qtmfc::Document& doc) { return std::make_unique<qtmfc::View>(doc); });
}

CVLPreviewApp::Templates frameTemplates()
{
    CVLPreviewApp::Templates templates = CVLPreviewApp::plainTemplates();
    templates.allPacks = templateOf(4, [] { return std::make_unique<FolderFrame>(); });
    templates.pack = templateOf(2, [] { return std::make_unique<KeepingFrame>(); });
    return templates;
}

class MainFrame : public StartUpTest {
protected:
    MainFrame() : StartUpTest(frameTemplates())
    {
        g_folders.clear();
        g_refuseClose = false;
    }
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
    app.OpenDocumentFile(QStringLiteral("M2"));

    frame().showAllPacks(5);
    EXPECT_EQ(allPacks(), 1u);
    EXPECT_EQ(frame().tabGroups().activeFrame(), all);
    frame().showAllPacks(3, true); // left as it is
    EXPECT_EQ(g_folders, (std::vector<int>{0, 5}));
}

TEST_F(MainFrame, TheUserSettingsWaitForTheConfigurationEditor)
{
    EXPECT_FALSE(app.hasConfigEditor());
    EXPECT_FALSE(frame().action(CMainMDIFrame::ID_USER_SETTINGS)->isEnabled());
    vltest::LogTail log;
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

    frame().reinitCfg(QStringLiteral("M7"));
    frame().reinitCfg(QString()); // ignored: the first request still waits
    EXPECT_TRUE(frame().reinitPending());
    ASSERT_TRUE(vltest::waitUntil([&] { return app.docManager().findOpen(app.packTemplate(), "M7") != nullptr; }));
    vltest::drainEvents();
    EXPECT_FALSE(frame().reinitPending());
    EXPECT_EQ(packs(), 1u);
    EXPECT_EQ(allPacks(), 0u);
    EXPECT_EQ(countOf(svc, Ipc::GetAppCfg::TAG), 1);
    EXPECT_EQ(frame().windowTitle().toStdString(), "Lettrove [ann, sales, acme]");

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
    EXPECT_FALSE(frame().close());
    EXPECT_TRUE(frame().isVisible());
    EXPECT_EQ(packs(), 2u);

    g_refuseClose = false;
    EXPECT_TRUE(frame().close());
    vltest::drainEvents();
    EXPECT_EQ(packs(), 0u);
    // A re-initialisation asked for while closing starts nothing.
    frame().reinitCfg(QStringLiteral("M3"));
    vltest::drainEvents();
    EXPECT_EQ(packs(), 0u);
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
        list->clearSelection();
        list->item(0)->setSelected(true);
        list->item(1)->setSelected(true);
        for (QPushButton* button : modal.findChildren<QPushButton*>())
            if (button->text() == QStringLiteral("&Close Window(s)"))
                button->click();
        listedAfterClose = list->count();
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

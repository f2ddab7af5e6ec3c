// The mailing window as a user sees it, in real windows when scripts/screenshots-preview.sh
// runs these tests under Xvfb (offscreen otherwise, where the states are still checked):
// the options pane of a draft and of a submitted mailing, the question on closing with
// changes, and the desktop program itself opened on a seeded draft.
#include "preview/mailings/tests/PackDocWorld.h"

#include "preview/app/CMainMDIFrame.h"
#include "preview/shell/CVLYesNoCancelDlg.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScreenShots.h"
#include "tests/support/gui/ScriptedPrompts.h"
#include "tests/support/svcstub/TestWait.h"

#include <QComboBox>
#include <QDialog>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace packtest {
namespace {

class PackDocScreens : public PackDocTestBase {
protected:
    // Opens the mailing with its second letter current, in a main window of a size a
    // person would use.
    CPackMFCDoc* show(const MailingSpec& spec)
    {
        app->mainFrame().resize(1180, 640);
        app->mainFrame().move(40, 40);
        CPackMFCDoc* doc = open(World::inst().store(spec));
        EXPECT_TRUE(doc && doc->job());
        if (!doc || !doc->job())
            return doc;
        dynamic_cast<LettersView*>(doc->views().front())->current = 1;
        CPackOptsPane* pane = frameOf(*doc)->optsPane();
        pane->showFields(doc, true, true);
        if (spec.status >= 100) {
            auto* profiles = pane->findChild<QComboBox*>(QStringLiteral("combo1234"));
            auto* departments = pane->findChild<QComboBox*>(QStringLiteral("combo1376"));
            EXPECT_TRUE(vltest::waitUntil([&] { return profiles->count() > 0 && departments->count() > 0; }));
        }
        vltest::drainEvents();
        return doc;
    }
};

TEST_F(PackDocScreens, TheOptionsPaneOfADraft)
{
    MailingSpec spec;
    spec.profile = "Standard";
    spec.department = "Sales";
    CPackMFCDoc* doc = show(spec);
    ASSERT_TRUE(doc);
    EXPECT_TRUE(frameOf(*doc)->optsPane()->isEnabled());
    vltest::saveWindowsShot({&app->mainFrame()}, "pv-opts-pane.png");
}

TEST_F(PackDocScreens, TheOptionsPaneOfASubmittedMailing)
{
    MailingSpec spec;
    spec.status = 3;
    spec.folder = "submit";
    spec.title = "Invoice February";
    CPackMFCDoc* doc = show(spec);
    ASSERT_TRUE(doc);
    auto* email = frameOf(*doc)->optsPane()->findChild<QWidget*>(QStringLiteral("edit1375"));
    EXPECT_FALSE(email->isEnabled());
    vltest::saveWindowsShot({&app->mainFrame()}, "pv-opts-submitted.png");
}

TEST_F(PackDocScreens, TheQuestionOnClosingWithChanges)
{
    CPackMFCDoc* doc = show(MailingSpec{});
    ASSERT_TRUE(doc);
    doc->onChange();
    QString caption;
    const auto shot = vltest::whenModal([&](QWidget& dialog) {
        caption = dialog.windowTitle();
        vltest::drainEvents();
        vltest::saveWindowsShot({&app->mainFrame(), &dialog}, "pv-save-question.png");
        static_cast<QDialog&>(dialog).reject();
    });
    // Closing the question keeps the window and its changes.
    EXPECT_FALSE(app->docManager().frameOf(*doc)->closeFrame());
    EXPECT_TRUE(*shot);
    EXPECT_EQ(caption, QStringLiteral("Save Invoice March*"));
    EXPECT_TRUE(doc->isModified());
    doc->discardChanges();
}

// The program's log of this test's user folder.
std::string previewLog()
{
    const char* local = std::getenv("VL_LOCALAPPDATA");
    return testchild::readFile(std::filesystem::path(local) / "Vellomar" / "log" / "VLPreview.log");
}

TEST_F(PackDocScreens, TheDesktopProgramOpensASeededDraft)
{
    const std::unique_ptr<CVLJob> draft = makeMailing(MailingSpec{});
    const std::string id = World::inst().store(*draft);
    const SharedMemBuffer before = World::inst().load(id)->serialize();
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(std::getenv("VL_LOCALAPPDATA")) / "Vellomar" / "log" / "VLPreview.log",
                            ignored);

    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const testfs::TempDir work;
    testchild::ChildRun preview({VL_PREVIEW_PROGRAM, "-cfg", NODE, id},
                                {{"QT_QPA_PLATFORM", std::string(platform ? platform : "offscreen")}}, work.path());
    const std::string loaded = "Loaded in pack view " + id + " \"Invoice March\"";
    const bool shown = vltest::eventually([&] { return previewLog().find(loaded) != std::string::npos; });
    if (shown && std::getenv("VL_SCREENSHOT_DIR")) {
        // The program draws itself a moment after the line.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const std::string file = std::string(std::getenv("VL_SCREENSHOT_DIR")) + "/pv-packdoc-program.png";
        testchild::ChildRun shot({"import", "-window", "root", file}, {}, work.path());
        EXPECT_EQ(shot.wait(), 0);
    }
    preview.kill(SIGTERM);
    preview.wait();
    ASSERT_TRUE(shown) << previewLog();
    // Looking changes nothing.
    const SharedMemBuffer after = World::inst().load(id)->serialize();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.data()), after.size()),
              std::string(reinterpret_cast<const char*>(before.data()), before.size()));
    EXPECT_TRUE(World::inst().useRecords(id).empty());
}

} // namespace
} // namespace packtest

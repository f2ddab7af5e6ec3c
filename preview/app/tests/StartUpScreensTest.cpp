// The start-up dialogs as a user sees them. With VL_SCREENSHOT_DIR set
// (scripts/screenshots-preview.sh runs this under Xvfb) each is saved there as a PNG.
#include "preview/app/CMainMDIFrame.h"
#include "preview/app/startup/ChooseCfgDlg.h"
#include "preview/app/startup/ClientConfigDlg.h"
#include "preview/app/startup/WelcomeNewUserDlg.h"
#include "preview/app/tests/StartUpTestSupport.h"
#include "preview/config/PngResource.h"
#include "tests/support/gui/GuiWait.h"

#include <QDir>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>

namespace pvtest {
namespace {

// The window as the screen shows it, with the title bar a window manager drew around
// it; the widget alone on a display without one.
void saveShot(QWidget& widget, const char* name)
{
    // Without the variable the function returns at once, so the tests that call it still make
    // their own checks and write no files.
    const char* dir = std::getenv("VL_SCREENSHOT_DIR");
    if (!dir)
        return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&widget));
    // A frameless window never gets a title bar, so waiting for one would only lose time.
    const bool decorated = !(widget.windowFlags() & Qt::FramelessWindowHint);
    // The window manager frames the window a little after it is shown.
    const auto framed = [&] { return widget.frameGeometry().contains(widget.geometry()) &&
                                     widget.frameGeometry() != widget.geometry(); };
    // Waits at most 20 times 50 ms, one second in all, and then goes on without a failure, as a
    // display with no window manager never adds a frame.
    for (int i = 0; decorated && !framed() && i < 20; ++i)
        QTest::qWait(50);
    vltest::drainEvents();
    // Read only after the wait, because the frame's position and size change once the window
    // manager has drawn it.
    const QRect frame = widget.frameGeometry();
    QScreen* screen = widget.screen();
    // Window id 0 stands for the whole screen, so the frame's rectangle cuts out the title bar as
    // well. A widget's own grab holds no decoration, which is why it serves only as the fallback.
    const QPixmap shot = screen && decorated && framed()
                             ? screen->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height())
                             : widget.grab();
    EXPECT_TRUE(shot.save(QString::fromLocal8Bit(dir) + QStringLiteral("/") + QString::fromLatin1(name)));
}

TEST(PngResources, TheWelcomePictureIsAResourceAndAnUnknownIdIsNone)
{
    const std::optional<QImage> welcome = vlconfig::LoadPngResourceImage(WelcomeNewUserDlg::IMAGE_ID);
    ASSERT_TRUE(welcome.has_value());
    // The picture must match the dialog's fixed measures exactly.
    EXPECT_EQ(welcome->size(), QSize(WelcomeNewUserDlg::WIDTH, WelcomeNewUserDlg::HEIGHT));
    EXPECT_FALSE(vlconfig::LoadPngResourceImage(1).has_value());
    EXPECT_FALSE(vlconfig::LoadPngResourceImage(-264).has_value());
}

using StartUpScreens = StartUpTest;

TEST_F(StartUpScreens, WelcomeChooserAndClientSettings)
{
    WelcomeNewUserDlg welcome(&app.mainFrame());
    // Shown with show() and not DoModal, so control comes back at once and the shot needs no modal
    // handler.
    welcome.show();
    EXPECT_TRUE(welcome.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(welcome.windowFlags() & Qt::WindowStaysOnTopHint);
    saveShot(welcome, "pv-welcome.png");
    welcome.close();

    ChooseCfgDlg::Entries entries;
    for (const char* id : {"o=sales/a=acme", "o=east/o=sales/a=acme", "o=west/o=sales/a=acme", "o=north/o=sales/a=acme",
                           "o=south/o=sales/a=acme", "o=hq/a=acme", "o=lab/o=hq/a=acme", "o=legal/o=hq/a=acme",
                           "o=it/o=hq/a=acme"})
        entries.push_back({Cfg::Id(id), "", false, ""});
    // Of the nine nodes this leaves 8 enabled, which is still enough for the tree; the disabled
    // one is o=north, and index 5 below is the second root, o=hq.
    entries[3].disabled = true;
    entries[5].descr = "Head office";
    ChooseCfgDlg chooser(QStringLiteral("Choose User Configuration"), &entries, &app.mainFrame());
    // The handler has to be in place before DoModal, which does not return until the dialog is
    // closed.
    auto chooserSeen = vltest::whenModal([&](QWidget&) {
        EXPECT_TRUE(chooser.treeCtrl()->isVisible());
        saveShot(chooser, "pv-choose-cfg.png");
        chooser.reject();
    });
    chooser.DoModal();
    EXPECT_TRUE(*chooserSeen);

    ClientConfigDlg settings(&app.mainFrame());
    int collapsed = 0;
    int expanded = 0;
    auto settingsSeen = vltest::whenModal([&](QWidget&) {
        // Taken before the click, as the button changes the height that is compared at the end.
        collapsed = settings.height();
        saveShot(settings, "pv-client-config.png");
        settings.advancedButton()->click();
        // The new layout must have been applied before the height is read.
        vltest::drainEvents();
        expanded = settings.height();
        EXPECT_EQ(settings.advancedButton()->text().toStdString(), "Hide Advanced");
        saveShot(settings, "pv-client-config-advanced.png");
        settings.reject();
    });
    settings.DoModal();
    EXPECT_TRUE(*settingsSeen);
    EXPECT_GT(expanded, collapsed);
}

} // namespace
} // namespace pvtest

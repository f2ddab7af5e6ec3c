// The progress and question dialogs as a user sees them: two progress dialogs stacked at
// the main window's corner (one working, one finished) and the question in front. With
// VL_SCREENSHOT_DIR set (scripts/screenshots-preview.sh runs this under Xvfb) the screen
// is saved as pv-dialogs.png there.
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/CVLYesNoCancelDlg.h"
#include "preview/shell/ProgressDlgAsync.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QThread>

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(DialogScreens, ProgressAndQuestionDialogsShowTheirWholeTexts)
{
    qtmfc::AppBase app;
    vltest::ScriptedPrompts::install();
    QMainWindow main;
    main.setWindowTitle(QStringLiteral("Lettrove [ann]"));
    main.setGeometry(40, 40, 1100, 700);
    main.show();
    // Under a window manager the frame arrives a moment after the window shows, and the
    // stacked dialogs take theirs from it; the program's main window has long had its own.
    if (QGuiApplication::platformName() == QStringLiteral("xcb"))
        vltest::waitUntil([&] { return main.frameGeometry() != main.geometry(); });

    ProgressDlgAsync* working = ProgressDlgAsync::create(QStringLiteral("Exporting mailings"), &main, QString());
    working->showModeless(true);
    ProgressDlgAsync* finished = ProgressDlgAsync::create(QStringLiteral("Sending logs"), &main, QString());
    finished->showModeless(true);
    ASSERT_TRUE(vltest::waitUntil([&] { return working->isVisible() && finished->isVisible(); }));
    working->setProgress(40, "Exporting mailing 4 of 10: \xE2\x80\x9CInvoices December\xE2\x80\x9D", true);
    finished->setProgress(100, "The logs were sent to the service.", true);
    finished->finish();

    CVLYesNoCancelDlg question(&main, QStringLiteral("Unite search results"), QStringLiteral("New search"),
                               QStringLiteral("Combine with previous"));
    question.show();
    ASSERT_TRUE(vltest::waitUntil([&] {
        return question.isVisible() &&
               finished->findChild<QPushButton*>("2")->text() == QStringLiteral("Close");
    }));

    // Nothing is cut off: each text fits the width its control was given.
    for (ProgressDlgAsync* dialog : {working, finished}) {
        auto* text = dialog->findChild<QLabel*>(QString::number(ProgressDlgAsync::TEXT_ID));
        EXPECT_GE(text->height(), text->heightForWidth(text->width())) << text->text().toStdString();
    }
    for (const char* id : {"6", "7", "2"}) {
        auto* button = question.findChild<QPushButton*>(id);
        EXPECT_GE(button->width(), button->fontMetrics().horizontalAdvance(button->text())) << id;
    }

    if (const char* dir = std::getenv("VL_SCREENSHOT_DIR")) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        // Give the window manager-less X server a moment to paint.
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(25);
        }
        const QPixmap screen = QGuiApplication::primaryScreen()->grabWindow(0);
        ASSERT_TRUE(screen.save(QString::fromLocal8Bit(dir) + QStringLiteral("/pv-dialogs.png")));
    }
}

} // namespace

// The progress dialog: its thread-safe report rules (widget-free), its window's reaction
// to the posted updates, the cancel question, the corner placement and the parking of
// closed dialogs; and the yes/no/cancel question.
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/CVLYesNoCancelDlg.h"
#include "preview/shell/ProgressDlgAsync.h"
#include "preview/shell/ProgressPlacement.h"
#include "preview/shell/ProgressReports.h"
#include "preview/shell/ShellShutdown.h"
#include "preview/shell/GuiDispatchCmdProc.h"
#include "preview/shell/StringConv.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"
#include "tests/support/svcstub/TestWait.h"

#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The posts a ProgressReports makes, as "code/percent text".
struct PostLog {
    std::vector<std::string> posts;
    // The returned poster keeps a pointer to this log, so the log must outlive the reports it is
    // given to. An update holds a code from bit 16 up and a percent below: code 1 with percent 10
    // and the text Reading is logged as "1/10 Reading".
    ProgressReports::Poster poster()
    {
        return [this](std::uint32_t update, const std::string* text) {
            posts.push_back(std::to_string((update & ProgressReports::CODE_MASK) >> 16) + "/" +
                            std::to_string(update & ProgressReports::PERCENT_MASK) + (text ? " " + *text : ""));
        };
    }
};

// The return value tells the worker whether to go on, not whether something was posted: the
// dropped and the repeated reports still return true. Code 1 goes out when cancelling is allowed,
// code 2 when it is not, and code 3 is the end.
TEST(ProgressReports, PostsOnlyWhatTheWindowWouldShowDifferently)
{
    PostLog log;
    ProgressReports reports(log.poster());
    EXPECT_TRUE(reports.setProgress(5, "hidden", true)); // no window on screen yet: dropped
    reports.setShown(true);
    EXPECT_TRUE(reports.setProgress(10, "Reading", true));
    EXPECT_TRUE(reports.setProgress(10, "Reading", true)); // the same report again
    EXPECT_TRUE(reports.setProgress(10, "Reading", false)); // only the cancel flag differs
    EXPECT_TRUE(reports.setProgress(20, "Reading", false));
    EXPECT_TRUE(reports.setProgress(20, "Writing", true));
    reports.finish();
    reports.finish();
    reports.close();
    EXPECT_FALSE(reports.setProgress(30, "late", true));
    EXPECT_EQ(log.posts, (std::vector<std::string>{"1/10 Reading", "2/20 Reading", "1/20 Writing", "3/0"}));
    // No window takes the texts here, so the three posted ones are still waiting; the end carries
    // none.
    EXPECT_EQ(reports.pendingTexts(), 3u);
}

// The two marks differ: after a cancel a report is still posted but returns false, while after
// destruction neither a report nor the end is posted.
TEST(ProgressReports, CancelAndDestructionStopTheWorker)
{
    PostLog log;
    ProgressReports cancelled(log.poster());
    cancelled.setShown(true);
    cancelled.markCancelled();
    EXPECT_FALSE(cancelled.setProgress(1, "still shown", true));
    EXPECT_EQ(log.posts, (std::vector<std::string>{"1/1 still shown"}));

    ProgressReports destroyed(log.poster());
    destroyed.setShown(true);
    destroyed.markDestroyed();
    EXPECT_FALSE(destroyed.setProgress(1, "gone", true));
    destroyed.close();
    EXPECT_EQ(log.posts.size(), 1u);
}

// Thread t ends the work at step 50 + t, by finish if t is odd and by close if it is even, while
// others may still be reporting. A thread that gets false leaves its loop and calls finish again,
// so many ends compete for the single post. Since setProgress returns false after an end, no
// thread gets past step 58 of its 200: thread 7 finishes at step 57 at the latest and breaks at
// 58.
TEST(ProgressReports, EightThreadsPostExactlyOneEnd)
{
    for (int round = 0; round < 20; ++round) {
        std::atomic<int> ends{0};
        std::atomic<int> texts{0};
        ProgressReports reports([&](std::uint32_t update, const std::string* text) {
            (text ? texts : ends).fetch_add(1);
            if (update == ProgressReports::TEXT && !text)
                ADD_FAILURE() << "a text update without its text";
        });
        reports.setShown(true);
        std::vector<std::thread> workers;
        for (int t = 0; t < 8; ++t) {
            workers.emplace_back([&reports, t] {
                for (int i = 0; i < 200; ++i) {
                    if (!reports.setProgress(i % 100, "step " + std::to_string(t), true))
                        break;
                    if (i == 50 + t)
                        (t % 2 ? reports.finish() : reports.close());
                }
                reports.finish();
            });
        }
        for (auto& w : workers)
            w.join();
        EXPECT_EQ(ends.load(), 1);
        EXPECT_EQ(reports.pendingTexts(), static_cast<std::size_t>(texts.load()));
        EXPECT_FALSE(reports.setProgress(1, "after", true));
    }
}

// The dialog is 300 wide and 100 high. In the tall parent the first stands at x = 1050 - 300 = 750
// and y = 820 - 100 = 720, the second a full height higher at 620, the next ones 50 higher each:
// 570, 520. The short parent is 200 high; three dialogs need 100 + 100 + 50 = 250 and two need
// exactly 200, so both cases fall back to 220 - 100 = 120.
TEST(ProgressPlacement, StacksAtTheParentsCornerByHalfAHeight)
{
    const WinRect dialog{0, 0, 300, 100};
    const WinRect tall{50, 20, 1050, 820};
    const WinRect shortParent{50, 20, 1050, 220};
    // count includes the dialog being placed, so 1 means that it stands alone.
    struct Case {
        WinRect parent;
        std::size_t count;
        WinPos expected;
    };
    const Case cases[] = {
        {tall, 1, {750, 720}},        // flush with the corner
        {tall, 2, {750, 620}},
        {tall, 3, {750, 570}},        // each further dialog half a height higher
        {tall, 4, {750, 520}},
        {shortParent, 3, {750, 120}}, // the stack would not fit: flush again
        {shortParent, 2, {750, 120}}, // exactly as tall as the stack: flush
    };
    for (const Case& c : cases)
        EXPECT_EQ(cornerPlacement(dialog, c.parent, c.count), c.expected) << c.count << " in " << c.parent.height();
}

// The tests never delete a dialog themselves: a closed one is parked with app and goes when the
// next one closes or when shutDownShell runs.
class ProgressDialog : public ::testing::Test {
protected:
    void SetUp() override
    {
        prompts = vltest::ScriptedPrompts::install();
        parent.resize(800, 600);
        parent.show();
    }
    ProgressDlgAsync* make(const QString& confirm = QString())
    {
        return ProgressDlgAsync::create(QStringLiteral("Exporting"), &parent, confirm);
    }
    static QPushButton* button(ProgressDlgAsync* dialog)
    {
        return dialog->findChild<QPushButton*>(QString::number(ProgressDlgAsync::BUTTON_ID));
    }
    static QString text(ProgressDlgAsync* dialog)
    {
        return dialog->findChild<QLabel*>(QString::number(ProgressDlgAsync::TEXT_ID))->text();
    }
    static int bar(ProgressDlgAsync* dialog)
    {
        return dialog->findChild<QProgressBar*>(QString::number(ProgressDlgAsync::BAR_ID))->value();
    }

    // Declared before parent so that it is built first and destroyed after it: Qt allows widgets
    // only while the application object exists.
    qtmfc::AppBase app;
    vltest::ScriptedPrompts* prompts = nullptr;
    QMainWindow parent;
};

// With false the dialog closes itself when the work ends normally; with true it stays open and
// offers Close. onShow runs from the event loop, not inside showModeless, so the test has to wait
// for the result.
TEST_F(ProgressDialog, WorkThatEndsInsideOnShowClosesTheDialogRightAfter)
{
    ProgressDlgAsync* dialog = make();
    bool closed = false;
    dialog->onShow = [&] { dialog->finish(); };
    dialog->onClose = [&] { closed = true; };
    dialog->showModeless(false);
    ASSERT_TRUE(vltest::waitUntil([&] { return dialog->windowDestroyed(); }));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(app.lastClosedProgressDlg(), dialog);
    EXPECT_TRUE(app.progressDlgs().empty());
    EXPECT_FALSE(dialog->setProgress(1, "late", true));
}

TEST_F(ProgressDialog, ALowerPercentMovesTheTextNotTheBarAndFinishOffersClose)
{
    ProgressDlgAsync* dialog = make();
    dialog->showModeless(true);
    ASSERT_TRUE(vltest::waitUntil([&] { return dialog->isVisible(); }));
    EXPECT_EQ(text(dialog), QStringLiteral("Exporting"));
    EXPECT_TRUE(dialog->setProgress(50, "Half of the mailings \xE2\x80\x94 done", true));
    // The bar keeps the highest percent, so 20 after 50 changes only the text and the cancel
    // button.
    EXPECT_TRUE(dialog->setProgress(20, "Second pass", false));
    vltest::drainEvents();
    EXPECT_EQ(text(dialog), QStringLiteral("Second pass"));
    EXPECT_EQ(bar(dialog), 50);
    EXPECT_FALSE(button(dialog)->isEnabled());
    EXPECT_EQ(dialog->reports().pendingTexts(), 0u);

    // finish fills the bar and enables the button again, although the last report had disabled it.
    dialog->finish();
    vltest::drainEvents();
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(bar(dialog), 100);
    EXPECT_EQ(button(dialog)->text(), QStringLiteral("Close"));
    EXPECT_TRUE(button(dialog)->isEnabled());
    button(dialog)->click();
    EXPECT_TRUE(dialog->windowDestroyed());
}

TEST_F(ProgressDialog, CancelAsksFirstAndOnlyOkCancels)
{
    ProgressDlgAsync* dialog = make(QStringLiteral("Stop the export?"));
    dialog->showModeless(false);
    ASSERT_TRUE(vltest::waitUntil([&] { return dialog->isVisible(); }));

    // The answer must be set before the click, because the question is asked and answered inside
    // click().
    prompts->answerNext(qtmfc::IDCANCEL);
    button(dialog)->click();
    ASSERT_EQ(prompts->shown().size(), 1u);
    EXPECT_EQ(prompts->shown().back().text, QStringLiteral("Stop the export?"));
    EXPECT_EQ(prompts->shown().back().buttons, qtmfc::PromptButtons::OkCancel);
    EXPECT_EQ(button(dialog)->text(), QStringLiteral("Cancel"));
    EXPECT_TRUE(dialog->setProgress(10, "going on", true));

    // After OK the worker is only told to stop: setProgress returns false, but the window stays
    // until finish is called.
    prompts->answerNext(qtmfc::IDOK);
    button(dialog)->click();
    EXPECT_EQ(button(dialog)->text(), QStringLiteral("Cancelling..."));
    EXPECT_FALSE(button(dialog)->isEnabled());
    EXPECT_FALSE(dialog->setProgress(20, "stopping", true));
    EXPECT_TRUE(dialog->isVisible());

    // The worker stops and finishes: a cancelled dialog closes by itself.
    dialog->finish();
    ASSERT_TRUE(vltest::waitUntil([&] { return dialog->windowDestroyed(); }));
}

// Exceptions from the two actions do not escape. One from onShow becomes the dialog's text and
// ends the work, and the dialog stays open despite the false, so the message can be read. One from
// onClose comes while the dialog is closing, so it is shown as an error box.
TEST_F(ProgressDialog, FailuresOfTheActionsAreShownAndTheDialogEnds)
{
    ProgressDlgAsync* dialog = make();
    dialog->onShow = [] { throw std::runtime_error("no database"); };
    dialog->onClose = [] { throw std::runtime_error("no folder"); };
    dialog->showModeless(false);
    // done() tells that the work has ended; the bar reaches 100 only once the window has handled
    // that update.
    ASSERT_TRUE(vltest::waitUntil([&] { return dialog->reports().done() && bar(dialog) == 100; }));
    vltest::drainEvents();
    EXPECT_EQ(text(dialog), QStringLiteral("Processing failed.\n\nno database"));
    EXPECT_EQ(button(dialog)->text(), QStringLiteral("Close"));
    EXPECT_TRUE(dialog->isVisible());

    button(dialog)->click();
    EXPECT_TRUE(dialog->windowDestroyed());
    ASSERT_EQ(prompts->shown().size(), 1u);
    EXPECT_EQ(prompts->shown().front().text, QStringLiteral("Post-processing failed.\n\nno folder"));
    EXPECT_EQ(prompts->shown().front().icon, qtmfc::PromptIcon::Error);
}

TEST_F(ProgressDialog, AClosedDialogStaysParkedUntilTheNextOneCloses)
{
    ProgressDlgAsync* first = make();
    // QPointer turns null when the dialog is deleted, so it tells a parked dialog from a deleted
    // one without touching it.
    QPointer<ProgressDlgAsync> firstAlive(first);
    first->showModeless(true);
    ProgressDlgAsync* second = make();
    EXPECT_EQ(app.progressDlgs().size(), 2u);
    second->showModeless(true);
    ASSERT_TRUE(vltest::waitUntil([&] { return first->isVisible() && second->isVisible(); }));
    // Two dialogs: the second stands a full height above the corner.
    EXPECT_EQ(first->frameGeometry().bottom(), second->frameGeometry().bottom() + second->frameGeometry().height());

    first->close();
    ASSERT_TRUE(vltest::waitUntil([&] { return first->windowDestroyed(); }));
    EXPECT_EQ(app.lastClosedProgressDlg(), first);
    // A worker may still hold the closed dialog; while it is parked, such a call reaches a live
    // object and gets false.
    EXPECT_FALSE(first->setProgress(1, "late report from a worker", true));

    second->close();
    ASSERT_TRUE(vltest::waitUntil([&] { return second->windowDestroyed(); }));
    EXPECT_TRUE(firstAlive.isNull());
    EXPECT_EQ(app.lastClosedProgressDlg(), second);
    EXPECT_TRUE(app.progressDlgs().empty());
}

// Calling close during the work ends doModal with IDOK; a pressed Cancel gives IDCANCEL even
// though finish follows at once.
TEST_F(ProgressDialog, ModalUseEndsWithTheUsersChoice)
{
    ProgressDlgAsync* done = make();
    done->onShow = [&] {
        done->setProgress(100, "All sent", true);
        done->close();
    };
    EXPECT_EQ(done->doModal(), qtmfc::IDOK);

    // Once this one closes, done is deleted and must not be used any more.
    ProgressDlgAsync* cancelled = make();
    cancelled->onShow = [&] { button(cancelled)->click(); cancelled->finish(); };
    EXPECT_EQ(cancelled->doModal(), qtmfc::IDCANCEL);
    EXPECT_TRUE(cancelled->windowDestroyed());
}

// The program's end: the connections, then the dispatcher, which from then on refuses
// late replies, then the dialogs (open and parked).
TEST_F(ProgressDialog, ShutDownDeletesTheDialogsAndStopsTheDispatcher)
{
    ProgressDlgAsync* parked = make();
    parked->showModeless(false);
    parked->close();
    ASSERT_TRUE(vltest::waitUntil([&] { return parked->windowDestroyed(); }));
    QPointer<ProgressDlgAsync> parkedAlive(parked);
    // Never shown, but already registered by create, so shutDownShell has to delete it as well.
    QPointer<ProgressDlgAsync> openAlive(make());

    shutDownShell(app);
    EXPECT_TRUE(parkedAlive.isNull());
    EXPECT_TRUE(openAlive.isNull());
    EXPECT_EQ(app.lastClosedProgressDlg(), nullptr);

    // A reply that comes after the end is not queued, and the use count of 1 shows that the
    // dispatcher kept no reference. The refusal sets the exit code at once; drainEvents then lets
    // its message appear before the prompts are checked.
    auto late = std::make_shared<Ipc::SvcRegistered>(std::make_shared<GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI>>());
    GuiDispatchWnd::inst()->queueCmd(late);
    EXPECT_EQ(GuiDispatchWnd::inst()->waitingCount(), 0u);
    EXPECT_EQ(late.use_count(), 1);
    EXPECT_EQ(app.exitCode(), GuiDispatchWnd::EXIT_POST_FAILED);
    vltest::drainEvents();
    ASSERT_EQ(prompts->shown().size(), 1u);
    EXPECT_EQ(prompts->shown().front().text, QStringLiteral("Failed to dispatch IPC response for Svc Registered"));
}

TEST(YesNoCancel, AnswersWithTheButtonPressed)
{
    qtmfc::AppBase app;
    struct Case {
        const char* press; // object name; null: Escape
        int expected;
    };
    // The object names are the button IDs as text: 6 for IDYES, 7 for IDNO and 2 for IDCANCEL.
    for (const Case c : {Case{"6", qtmfc::IDYES}, Case{"7", qtmfc::IDNO}, Case{"2", qtmfc::IDCANCEL},
                         Case{nullptr, qtmfc::IDCANCEL}}) {
        CVLYesNoCancelDlg dialog(nullptr, QStringLiteral("Unite search results"), QStringLiteral("New search"),
                                 QStringLiteral("Combine with previous"));
        // Queued before doModal, which blocks: the timer fires inside its event loop, checks the
        // open dialog and answers it. Without an answer the loop would not end.
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Unite search results"));
            // The question is read in the body too: a title bar may cut it or not show it.
            std::vector<QString> texts;
            for (QLabel* label : dialog.findChildren<QLabel*>())
                texts.push_back(label->text());
            EXPECT_EQ(texts, std::vector<QString>{QStringLiteral("Unite search results")});
            EXPECT_EQ(dialog.findChild<QPushButton*>("6")->text(), QStringLiteral("New search"));
            EXPECT_EQ(dialog.findChild<QPushButton*>("7")->text(), QStringLiteral("Combine with previous"));
            // QDialog handles Escape by calling reject, so the last case does the same.
            if (c.press)
                dialog.findChild<QPushButton*>(c.press)->click();
            else
                dialog.reject();
        });
        EXPECT_EQ(dialog.doModal(), c.expected) << (c.press ? c.press : "Escape");
    }
}

} // namespace

// The bulk operations' dialogs as the user sees them, in real windows: an export of
// three mailings held after the first one, the import's overwrite question, and a
// consolidation held at its save. With VL_SCREENSHOT_DIR set
// (scripts/screenshots-preview.sh runs this under Xvfb and a window manager) they are
// saved as pv-bulk-export.png, pv-bulk-import-question.png and pv-bulk-consolidate.png.
#include "preview/mailings/bulk/BulkAppGui.h"
#include "preview/mailings/bulk/ConsolidateProc.h"
#include "preview/mailings/bulk/ExportProc.h"
#include "preview/mailings/bulk/ImportProc.h"
#include "preview/mailings/bulk/tests/BulkWorld.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/ProgressDlgAsync.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScreenShots.h"
#include "tests/support/svcstub/TestWait.h"

#include <boost/filesystem/operations.hpp>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>

namespace bulktest {
namespace {

// Hands the work's reports on to the dialog on screen and holds the work (its
// connection's thread) at the first report that `holdAt` picks, until released, so the
// dialog can be looked at in that state.
class HeldReports {
public:
    // The callback runs on the thread that reports and uses this object's fields, so the object
    // must stay alive until the work has ended.
    HeldReports(ProgressDlgAsync& dialog, std::function<bool(const std::string&)> holdAt)
        : dialog_(dialog.handle()), holdAt_(std::move(holdAt)),
          handle(std::make_shared<ProgressReports>([this](std::uint32_t update, const std::string* text) {
              // The two end codes are handled before the text is touched, because a report of the
              // end may come without one and the pointer is followed below.
              const std::uint32_t code = update & ProgressReports::CODE_MASK;
              if (code == ProgressReports::FINISHED)
                  return dialog_->finish();
              if (code == ProgressReports::CLOSE_NOW)
                  return dialog_->close();
              dialog_->setProgress(static_cast<int>(update & ProgressReports::PERCENT_MASK), *text, true);
              // Holds once only: after the first match held stays set, and later reports pass
              // straight through. The report goes to the dialog before the thread blocks, so the
              // held state can still appear on screen.
              if (!held.isSet() && holdAt_(*text)) {
                  held.set();
                  release_.wait();
              }
          }))
    {
        // The work reports to this handle and not to the dialog's own, so showing the dialog does
        // not mark it as shown; that is done here.
        handle->setShown(true);
    }
    // Frees a blocked connection thread even when a failed ASSERT leaves the test before its own
    // release.
    ~HeldReports() { release(); }
    void release() { release_.set(); }

    vltest::Flag held;

private:
    ProgressHandle dialog_;
    std::function<bool(const std::string&)> holdAt_;
    vltest::Flag release_;

public:
    // Declared last, so the fields its callback uses are built before it.
    ProgressHandle handle;
};

class BulkScreens : public BulkWorld {
protected:
    void SetUp() override
    {
        BulkWorld::SetUp();
        main_.setWindowTitle(QStringLiteral("Lettrove [ann] - All Mailings"));
        main_.setGeometry(40, 40, 1000, 640);
        main_.show();
        // Under X11 the window manager adds the frame some time after show(), and the frame then
        // makes the two rectangles differ. The result is ignored, so a run without a window
        // manager just goes on after the wait.
        if (QGuiApplication::platformName() == QStringLiteral("xcb"))
            vltest::waitUntil([&] { return main_.frameGeometry() != main_.geometry(); });
    }
    static QString shownText(ProgressDlgAsync& dialog)
    {
        // The label's object name is its control number written as text.
        return dialog.findChild<QLabel*>(QString::number(ProgressDlgAsync::TEXT_ID))->text();
    }

    // Built before the window and destroyed after it.
    qtmfc::AppBase app_;
    QMainWindow main_;
};

TEST_F(BulkScreens, AnExportHeldAfterItsFirstMailing)
{
    const std::vector<std::string> ids = {store({"Invoices December", "draft", 102, 3}),
                                          store({"Reminders", "draft", 102, 2}), store({"Price list"})};
    ProgressDlgAsync* dialog = ProgressDlgAsync::create(QStringLiteral("Mailing Export"), &main_, QString());
    const std::string first = (files_.path() / (ids[0] + ".vlm")).string();
    // The first file is complete and the second mailing's pages are being written.
    HeldReports reports(*dialog, [&](const std::string& text) {
        // The rfind with position 0 tests for a prefix. The text alone would show that the second
        // mailing has begun; the file check adds that the first one is there under its final name.
        return text.rfind("Exporting " + ids[1], 0) == 0 && boost::filesystem::exists(first);
    });
    auto proc = std::make_shared<bulk::ExportProc>(work(), reports.handle, std::make_shared<bulk::BulkAppGui>(&main_),
                                                   files_.path().string(), ids);
    // The work starts only once the dialog is up, and the captured pointer keeps it alive for as
    // long as the dialog holds this function.
    dialog->onShow = [proc] { proc->start(); };
    dialog->showModeless(true);
    ASSERT_TRUE(vltest::waitUntil([&] { return reports.held.isSet(); }));
    const QString expected = QString::fromStdString("Exporting " + ids[1]);
    // The hold is signalled from the connection's thread, while the label changes when this thread
    // handles the report, so each needs its own wait before the picture is taken.
    ASSERT_TRUE(vltest::waitUntil([&] { return shownText(*dialog).startsWith(expected); }));
    // Mailings are exported one after the other, so the third has no file while the second is
    // held.
    EXPECT_FALSE(boost::filesystem::exists((files_.path() / (ids[2] + ".vlm")).string()));
    vltest::saveWindowsShot({&main_, dialog}, "pv-bulk-export.png");
    reports.release();
    EXPECT_TRUE(vltest::waitUntil([&] { return app_.progressDlgs().empty(); }));
}

TEST_F(BulkScreens, TheImportAsksBeforeItOverwritesAMailing)
{
    const std::string id = store({"Invoices December"});
    {
        // The file to import is made by an export without a dialog. The mailing stays in the
        // database, which is what makes the import ask.
        RecordedProgress exported;
        auto proc = std::make_shared<bulk::ExportProc>(work(), exported.handle, gui_, files_.path().string(),
                                                       std::vector<std::string>{id});
        proc->start();
        ASSERT_EQ(exported.waitEnded(), ProgressReports::CLOSE_NOW);
    }
    ProgressDlgAsync* dialog = ProgressDlgAsync::create(QStringLiteral("Mailing Import"), &main_, QString());
    auto proc = std::make_shared<bulk::ImportProc>(work(), dialog->handle(), std::make_shared<bulk::BulkAppGui>(&main_),
                                                   std::deque<std::string>{(files_.path() / (id + ".vlm")).string()});
    dialog->onShow = [proc] { proc->start(); };
    QString question;
    // Set up before the dialog is shown, because the question opens while waitUntil below is
    // handling events. The text and the picture are taken before the click, which closes the box.
    auto asked = vltest::whenModal([&](QWidget& box) {
        if (auto* message = qobject_cast<QMessageBox*>(&box))
            question = message->text();
        vltest::saveWindowsShot({&main_, dialog, &box}, "pv-bulk-import-question.png");
        // Cancel ends the question without overwriting; as this was the only file, the import then
        // ends and its dialog closes.
        if (auto* message = qobject_cast<QMessageBox*>(&box))
            message->button(QMessageBox::Cancel)->click();
    });
    dialog->showModeless(true);
    ASSERT_TRUE(vltest::waitUntil([&] { return *asked && app_.progressDlgs().empty(); }));
    EXPECT_EQ(question.toStdString(), "Mailing " + id +
                                          "-\"Invoices December\" already exisits. \nThe import will completely "
                                          "overwrite the exisiting mailing!");
}

TEST_F(BulkScreens, AConsolidationHeldAtItsSave)
{
    const std::vector<std::string> ids = {store({"Invoices North"}), store({"Invoices South"}),
                                          store({"Invoices East"})};
    ProgressDlgAsync* dialog = ProgressDlgAsync::create(QStringLiteral("Mailing Consolidation"), &main_, QString());
    // The hold is picked by the counts, as the step's wording is checked separately below. Three
    // of seven steps is 42.8 percent, shown as 42 because the fraction is dropped.
    HeldReports reports(*dialog, [](const std::string& text) { return text.find("(3/7)") != std::string::npos; });
    auto proc = std::make_shared<bulk::ConsolidateProc>(work(), reports.handle, std::make_shared<bulk::BulkAppGui>(&main_),
                                                        ids);
    dialog->onShow = [proc] { proc->start(); };
    dialog->showModeless(true);
    ASSERT_TRUE(vltest::waitUntil([&] { return reports.held.isSet(); }));
    ASSERT_TRUE(vltest::waitUntil([&] { return shownText(*dialog).contains(QStringLiteral("(3/7)")); }));
    EXPECT_EQ(shownText(*dialog).toStdString(), "Collecting metadata\nOverall 42% complete (3/7)");
    vltest::saveWindowsShot({&main_, dialog}, "pv-bulk-consolidate.png");
    // The connection's thread must be let go first, or the consolidation could not end and the
    // dialog would stay open.
    reports.release();
    EXPECT_TRUE(vltest::waitUntil([&] { return app_.progressDlgs().empty(); }));
}

} // namespace
} // namespace bulktest

// The lists as a user sees them. Under Xvfb (scripts/screenshots-preview.sh) the screens
// are saved as e7-letterheads.png (the letterhead list with an "[unknown]" row and a
// row's options menu open), e7-attachments.png (the attachments page with two rows
// ticked) and e7-complementary-sheet.png (the complementary-documents sheet).
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "preview/wizard/attach/AttLthrdDlg.h"
#include "preview/wizard/attach/CSelectLtrhdsListCtrl.h"
#include "preview/wizard/attach/CVLWizAttch.h"
#include "preview/wizard/attach/CVLWizLttrhd.h"
#include "preview/wizard/attach/tests/ComplementFixture.h"
#include "preview/wizard/core/WizPageIds.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScreenShots.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <QAction>
#include <QMenu>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

namespace {

using complementtest::Y2010;

// Shows a single page in a wizard sheet of fixed size and saves what is on screen, after checking
// the rows the picture depends on.
class LtrhdScreens : public complementtest::Fixture<complementtest::TestSheet> {
protected:

    // Works for either page type and gives back the page as its own type. Because it returns a
    // value, it can use only EXPECT here, not ASSERT, and callers still have to wait for the
    // listing themselves.
    template <class Page>
    Page* showOn(std::unique_ptr<Page> page, bool attachments, bool letterhead)
    {
        sheet_ = std::make_unique<complementtest::TestSheet>(job_, qtmfc::PropertySheet::PSBTN_FINISH, attachments,
                                                             letterhead);
        sheet_->addPage(std::make_unique<qtmfc::PropertyPage>(wizpage::ADDRESS, QStringLiteral("Address")));
        // The sheet takes over the page, so the returned pointer is good only while sheet_ lives.
        auto* shown = static_cast<Page*>(sheet_->addPage(std::move(page)));
        sheet_->setWizardMode(true);
        sheet_->setGeometry(80, 80, 760, 380);
        sheet_->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet_.get()));
        sheet_->setActivePage(1);
        return shown;
    }

};

TEST_F(LtrhdScreens, LetterheadListWithAnUnknownRowAndTheOptionsMenu)
{
    world_.storeLetterhead("Company letterhead", Y2010);
    world_.storeLetterhead("Invoice footer", Y2010 + 86400);
    // The three times lie a day, 86400 seconds, apart.
    const auto gone = world_.storeLetterhead("Old letterhead", Y2010 + 2 * 86400);
    job_->addLetterhead(Cfg::LetterheadInf(gone.id, false, false, true, false, true), gone.document());
    world_.erase(gone.id);
    auto* page = showOn(std::make_unique<CVLWizLttrhd>(), false, true);
    CSelectLtrhdsListCtrl* list = page->list();
    ASSERT_TRUE(vltest::waitUntil([&] { return !list->updating(); }));
    ASSERT_EQ(list->model()->rowCount(), 3);
    // The two remaining records fill rows 0 and 1, so the placeholder for the erased letterhead is
    // row 2.
    EXPECT_EQ(list->model()->index(2, 0).data().toString(), "[unknown]");

    // visualRect() is relative to the viewport, hence the mapping to global coordinates before the
    // menu is opened there.
    const QRect cell = list->visualRect(list->model()->index(2, 0));
    QMenu* menu = list->openOptionsMenu(2, list->viewport()->mapToGlobal(cell.center()));
    ASSERT_NE(menu, nullptr);
    // The menu is opened without blocking the test, so its appearance has to be awaited before the
    // picture is taken.
    ASSERT_TRUE(vltest::waitUntil([&] { return menu->isVisible(); }));
    QStringList checked;
    for (QAction* action : menu->actions())
        if (action->isChecked())
            checked << action->text();
    // The checks come from the options the job holds for the erased letterhead; the first-section
    // option is not among them.
    EXPECT_EQ(checked, (QStringList{"&All Pages", "Letters", "Attachments", "On Top"}));
    // A popup menu is a window of its own, so it is passed along with the sheet.
    vltest::saveWindowsShot({sheet_.get(), menu}, "e7-letterheads.png");
    menu->close();
}

TEST_F(LtrhdScreens, AttachmentsPageWithTwoTicked)
{
    const auto terms = world_.storeAttachment("Terms and conditions", Y2010);
    world_.storeAttachment("Price list 2010", Y2010 + 86400);
    const auto form = world_.storeAttachment("Reply form", Y2010 + 2 * 86400);
    // Only the first and the third attachment go into the job, each marked as an attachment first;
    // "Price list 2010" stays out.
    for (const auto* s : {&terms, &form}) {
        std::shared_ptr<CVLDocument> d = s->document();
        d->markAsAttachment(CVLDocument::POS_NOT_SET);
        job_->addAttach(std::move(d));
    }
    auto* page = showOn(std::make_unique<CVLWizAttch>(1), true, false);
    ASSERT_TRUE(vltest::waitUntil([&] { return page->items().size() == 3; }));
    // The ticked attachments are expected in rows 0 and 1, ahead of the unticked one, although
    // "Price list 2010" was stored between them.
    EXPECT_EQ(page->list()->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(page->list()->model()->index(1, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_EQ(page->list()->model()->index(2, 0).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
    // Lets pending events, repaints among them, be handled before the window is captured.
    vltest::drainEvents();
    vltest::saveWindowsShot({sheet_.get()}, "e7-attachments.png");
}

// Here the dialog builds its own pages and is shown without a call to setWizardMode(). Only the
// attachments are awaited, as the letterhead page is not activated.
TEST_F(LtrhdScreens, ComplementarySheetInTabMode)
{
    world_.storeAttachment("Terms and conditions", Y2010);
    world_.storeLetterhead("Company letterhead", Y2010);
    AttLthrdDlg sheet(nullptr, job_);
    sheet.setGeometry(80, 80, 640, 360);
    sheet.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&sheet));
    ASSERT_TRUE(vltest::waitUntil([&] { return sheet.attachments().items().size() == 1; }));
    EXPECT_EQ(sheet.windowTitle(), "Add Complementary Documents");
    vltest::drainEvents();
    vltest::saveWindowsShot({&sheet}, "e7-complementary-sheet.png");
}

} // namespace

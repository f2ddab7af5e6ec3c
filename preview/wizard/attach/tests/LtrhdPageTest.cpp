// The letterhead list and page against the database server program: a letterhead of the
// job erased from the database, options changed without a fetch, a new letterhead
// fetched and laid over the letters, every letterhead unticked, a fetch answered not OK,
// the options menu's attachment chooser, and both models under QAbstractItemModelTester.
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "preview/shell/controls/CAskForAttachIdsDlg.h"
#include "preview/wizard/attach/AttLthrdDlg.h"
#include "preview/wizard/attach/CSelectLtrhdsListCtrl.h"
#include "preview/wizard/attach/CVLWizAttch.h"
#include "preview/wizard/attach/CVLWizLttrhd.h"
#include "preview/wizard/attach/tests/ComplementFixture.h"
#include "preview/wizard/core/WizPageIds.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <QAbstractItemModelTester>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using complementtest::Y2010;

// Drives the letterhead page inside a wizard sheet: a test fills the database and the job first,
// then calls showPage(), works on the list and ends with next(). Entries added to the job after
// showPage() would come too late for the listing it waits for.
class LtrhdPage : public complementtest::Fixture<complementtest::TestSheet> {
protected:

    // The options are taken by value, so the id set here does not reach the caller's copy; a test
    // that compares against its own options has to set the id there too.
    void addToJob(const complementtest::Stored& s, Cfg::LetterheadInf options)
    {
        options.setId(s.id);
        job_->addLetterhead(std::move(options), s.document());
    }

    // Puts an address page at index 0 and the letterhead page at index 1, then activates the
    // latter only once the window is exposed. The final wait matters because the listing arrives
    // asynchronously; before it ends, row() could miss a record. It returns void because the
    // ASSERT macros require that.
    void showPage()
    {
        sheet_ = std::make_unique<complementtest::TestSheet>(job_, qtmfc::PropertySheet::PSBTN_FINISH, false, true);
        sheet_->addPage(std::make_unique<qtmfc::PropertyPage>(wizpage::ADDRESS, QStringLiteral("Address")));
        page_ = static_cast<CVLWizLttrhd*>(sheet_->addPage(std::make_unique<CVLWizLttrhd>()));
        sheet_->setWizardMode(true);
        sheet_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet_.get()));
        sheet_->setActivePage(1);
        ASSERT_TRUE(vltest::waitUntil([&] { return !page_->list()->updating(); }));
    }

    const LtrhdRows& rows() const { return page_->list()->rows(); }
    // Looks a row up by record id, since row numbers depend on the listing and on sorting. Gives
    // -1 when no row has the id.
    int row(const std::string& id) const
    {
        for (std::size_t i = 0; i < rows().size(); ++i)
            if (rows().record(i).id == id)
                return static_cast<int>(i);
        return -1;
    }
    // Finishing may have to wait for a fetch, so the sheet is expected to hide eventually rather
    // than at once. onFinish() must have run exactly once, and the result must be that of the
    // finish button.
    void next()
    {
        sheet_->pressButton(qtmfc::PropertySheet::PSBTN_NEXT);
        ASSERT_TRUE(vltest::waitUntil([&] { return !sheet_->isVisible(); }));
        EXPECT_EQ(sheet_->finishes, 1);
        EXPECT_EQ(sheet_->result(), qtmfc::PropertySheet::ID_WIZFINISH);
    }
    std::vector<std::string> jobLetterheads() const
    {
        std::vector<std::string> ids;
        for (const Cfg::LetterheadInf& l : job_->letterheads())
            ids.push_back(l.id());
        return ids;
    }

    // The sheet received the owning pointer, so this one is usable only while sheet_ keeps the
    // page.
    CVLWizLttrhd* page_ = nullptr;
};

// Gone and Lost are both erased, but the job holds a document for Gone only. Both must stay listed
// and ticked, and the finish must request just the missing document.
TEST_F(LtrhdPage, ErasedLetterheadsOfTheJobAreUnknownRowsAndOnlyOneWithoutDocumentIsFetched)
{
    const auto blue = world_.storeLetterhead("Blue", Y2010);
    const auto gone = world_.storeLetterhead("Gone", Y2010 + 1);
    const auto lost = world_.storeLetterhead("Lost", Y2010 + 2);
    Cfg::LetterheadInf options("", true, false, true, false, true);
    addToJob(gone, options);
    // An entry whose document the job does not hold: the page asks the database for it.
    job_->addLetterhead(Cfg::LetterheadInf(lost.id, false, true, false, false, false), nullptr);
    world_.erase(gone.id);
    world_.erase(lost.id);
    showPage();

    ASSERT_EQ(rows().size(), 3u);
    const int r = row(gone.id);
    // Blue, the one record left in the database, takes row 0; the placeholders follow in the job's
    // order, Gone at 1 and Lost at 2.
    ASSERT_EQ(r, 1);
    EXPECT_EQ(row(lost.id), 2);
    EXPECT_EQ(rows().text(r, LtrhdRows::SUBJECT), "[unknown]");
    EXPECT_EQ(rows().text(r, LtrhdRows::RECEIVED), "");
    EXPECT_TRUE(rows().ticked(r));
    options.setId(gone.id);
    EXPECT_EQ(rows().options(r), options);
    EXPECT_TRUE(rows().ticked(row(lost.id)));
    EXPECT_FALSE(rows().ticked(row(blue.id)));

    next();
    // Gone is ticked as well but its document is already in the job, so the single request is the
    // one for Lost.
    EXPECT_EQ(world_.fetches(), 1);
    ASSERT_EQ(prompts_->shown().size(), 1u);
    EXPECT_EQ(prompts_->shown()[0].text,
              "Failed to get attachment information from database. Failed to find the listed letterhead in the "
              "database.");
    // A failed fetch no longer counts as outstanding. The sheet has finished in spite of it, and
    // Lost stays among the job's letterheads without a document.
    EXPECT_EQ(page_->outstanding(), 0);
    EXPECT_EQ(jobLetterheads(), (std::vector<std::string>{gone.id, lost.id}));
    EXPECT_TRUE(job_->hasLetterheadDoc(gone.id));
    EXPECT_FALSE(job_->hasLetterheadDoc(lost.id));
}

TEST_F(LtrhdPage, OptionsOnlyChangeUpdatesTheJobWithoutAFetch)
{
    const auto blue = world_.storeLetterhead("Blue", Y2010);
    addToJob(blue, LtrhdRows::newRowOptions(blue.id));
    showPage();
    // menuCommand() works on the row set here, as if the options menu had been opened on it.
    page_->list()->setMenuRow(row(blue.id));
    page_->list()->menuCommand(CSelectLtrhdsListCtrl::CMD_ON_TOP);
    next();
    // Blue's document came with addToJob(), so changing an option gives no reason to ask the
    // database again.
    EXPECT_EQ(world_.fetches(), 0);
    ASSERT_EQ(job_->letterheads().size(), 1u);
    EXPECT_TRUE(job_->letterheads()[0].onTop());
    EXPECT_TRUE(page_->changed());
}

TEST_F(LtrhdPage, ANewLetterheadIsFetchedAndLaidOverTheLettersAsTheJobDoesIt)
{
    const auto blue = world_.storeLetterhead("Blue", Y2010);
    world_.storeLetterhead("Red", Y2010 + 1);
    showPage();
    page_->list()->clickRow(row(blue.id));
    next();
    EXPECT_EQ(world_.fetches(), 1);
    EXPECT_EQ(jobLetterheads(), std::vector<std::string>{blue.id});
    EXPECT_EQ(job_->letterheads()[0], LtrhdRows::newRowOptions(blue.id));
    EXPECT_TRUE(page_->changed());

    // The expected job gets Blue directly from the stored mailing, without page or fetch. After
    // both jobs apply their letterheads, each page has to carry the same letterhead data.
    std::shared_ptr<CVLJob> expected = complementtest::letters();
    expected->addLetterhead(LtrhdRows::newRowOptions(blue.id), blue.document());
    expected->applyLetterheads();
    job_->applyLetterheads();
    const CVLSection& got = *job_->doc(0)->sect(0);
    const CVLSection& want = *expected->doc(0)->sect(0);
    ASSERT_EQ(got.pages.size(), want.pages.size());
    for (std::size_t p = 0; p < got.pages.size(); ++p)
        EXPECT_EQ(got.pages[p]->letterhead, want.pages[p]->letterhead) << p;
    // Two pages without a letterhead would also compare equal, so this makes sure one was really
    // laid on the first page.
    ASSERT_TRUE(got.pages[0]->letterhead.has_value());
    EXPECT_EQ(got.pages[0]->letterhead->docId, blue.id);
}

TEST_F(LtrhdPage, UntickingEveryLetterheadRemovesThemAndFinishes)
{
    const auto blue = world_.storeLetterhead("Blue", Y2010);
    const auto red = world_.storeLetterhead("Red", Y2010 + 1);
    addToJob(blue, LtrhdRows::newRowOptions(blue.id));
    addToJob(red, LtrhdRows::newRowOptions(red.id));
    showPage();
    // Both rows start ticked because the job lists them, so one click on each unticks it.
    page_->list()->clickRow(row(blue.id));
    page_->list()->clickRow(row(red.id));
    next();
    EXPECT_TRUE(job_->letterheads().empty());
    EXPECT_EQ(world_.fetches(), 0);
    EXPECT_TRUE(page_->changed());
}

// Covers the attachments command in both directions: the first call opens the chooser, the second
// turns attachments off while the chosen ids stay in the options.
TEST_F(LtrhdPage, SelectedAttachmentsComeFromTheChooserAndTurningThemOffKeepsTheIds)
{
    const auto blue = world_.storeLetterhead("Blue", Y2010);
    for (const char* title : {"A1", "A2", "A3"}) {
        auto d = std::make_shared<CVLDocument>(title);
        d->SetDocGUID(std::string("ID-") + title);
        d->markAsAttachment(CVLDocument::POS_NOT_SET);
        job_->addAttach(std::move(d));
    }
    showPage();
    const int r = row(blue.id);
    page_->list()->clickRow(r);
    page_->list()->setMenuRow(r);
    // The handler is set up before the command is sent, because the command opens a modal dialog
    // that has to be answered while it is running. The child widgets are found by object name,
    // which is the control's id as a number.
    auto ran = vltest::whenModal([](QWidget& w) {
        auto& dialog = static_cast<QDialog&>(w);
        dialog.findChild<QRadioButton*>(QString::number(CAskForAttachIdsDlg::ID_SELECTED))->click();
        auto* list = dialog.findChild<QTreeWidget*>(QString::number(CAskForAttachIdsDlg::ID_LIST));
        list->topLevelItem(0)->setCheckState(0, Qt::Checked);
        list->topLevelItem(2)->setCheckState(0, Qt::Checked);
        dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok)->click();
    });
    page_->list()->menuCommand(CSelectLtrhdsListCtrl::CMD_ATTACHMENTS);
    ASSERT_TRUE(*ran);
    // Items 0 and 2 were checked, A1 and A3, so the column shows the count 2.
    EXPECT_EQ(rows().text(r, LtrhdRows::ATTACHMENTS), "2");
    page_->list()->menuCommand(CSelectLtrhdsListCtrl::CMD_ATTACHMENTS);
    EXPECT_EQ(rows().text(r, LtrhdRows::ATTACHMENTS), "No");
    EXPECT_EQ(rows().options(r).whichAttachments(), (std::vector<std::string>{"ID-A1", "ID-A3"}));
    EXPECT_TRUE(rows().ticked(r));
}

TEST_F(LtrhdPage, BothListModelsPassTheModelTester)
{
    world_.storeLetterhead("Blue", Y2010);
    world_.storeAttachment("A", Y2010);
    auto sheet = std::make_unique<AttLthrdDlg>(nullptr, job_);
    auto* attachModel = sheet->attachments().list() ? sheet->attachments().list()->model() : nullptr;
    sheet->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet.get()));
    attachModel = sheet->attachments().list()->model();
    // In fatal mode the tester aborts the run at the first broken model rule. Each tester is
    // attached before the wait for its rows and goes out of scope before the sheet, so it also
    // watches the clicks below.
    QAbstractItemModelTester attachTester(attachModel, QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(vltest::waitUntil([&] { return !sheet->attachments().items().empty(); }));
    sheet->setActivePage(1);
    CSelectLtrhdsListCtrl* list = sheet->letterheads().list();
    QAbstractItemModelTester ltrhdTester(list->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
    ASSERT_TRUE(vltest::waitUntil([&] { return !list->updating(); }));
    list->clickRow(0);
    list->clickColumn(LtrhdRows::SUBJECT);
    sheet->attachments().clickRow(0);
    sheet->attachments().clickColumn(1);
    EXPECT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(attachModel->rowCount(), 1);
}

// Checks that a tick set from the job survives a large merge and a sort. The database is empty, so
// the list starts with a single placeholder for LH7.
TEST_F(LtrhdPage, FiftyThousandRecordsAreListedSortedAndKeepTheirTicks)
{
    job_->addLetterhead(Cfg::LetterheadInf("LH7", false, true, false, false, true), nullptr);
    showPage();
    CSelectLtrhdsListCtrl& list = *page_->list();
    ASSERT_EQ(list.model()->rowCount(), 1);
    std::vector<Ipc::PackInfo> records;
    // Titles run against the ids: LH0 gets T50000, LH7 gets T49993 and LH49999 gets T1. Sorting by
    // subject therefore has to move the ticked row.
    for (int i = 0; i < 50000; ++i)
        records.emplace_back("LH" + std::to_string(i), 105L, "letterhead", "T" + std::to_string(50000 - i), Y2010 + i);
    list.mergeRows(std::move(records));
    // The count is 50000 and not 50001 because the record for LH7 takes the place of its
    // placeholder.
    ASSERT_EQ(list.model()->rowCount(), 50000);
    list.clickColumn(LtrhdRows::SUBJECT);
    ASSERT_EQ(list.model()->rowCount(), 50000);
    EXPECT_EQ(list.model()->index(0, 0).data().toString(), "T1");
    int ticked = 0;
    for (std::size_t i = 0; i < list.rows().size(); ++i)
        if (list.rows().ticked(i)) {
            ++ticked;
            EXPECT_EQ(list.rows().record(i).id, "LH7");
            EXPECT_TRUE(list.rows().options(i).onTop());
        }
    EXPECT_EQ(ticked, 1);
}

} // namespace

// The attachments page against the database server program: the job's attachments
// listed first by preferred position (one erased from the database still shown), the
// wizard's buttons following the ticks, only the missing mailings fetched, and a fetch
// cut in transit.
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "preview/wizard/attach/CVLWizAttch.h"
#include "preview/wizard/attach/ReceivedText.h"
#include "preview/wizard/attach/tests/ComplementFixture.h"
#include "preview/wizard/core/WizPageIds.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <QAbstractItemModel>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using complementtest::Y2010;

// Drives the page through a real wizard sheet; the helpers translate between mailing ids and row
// numbers, since rows move when the list is sorted.
class AttachPage : public complementtest::Fixture<complementtest::TestSheet> {
protected:

    // The position is set on the document before the job takes it over.
    void addToJob(const complementtest::Stored& s, std::int32_t position)
    {
        std::shared_ptr<CVLDocument> d = s.document();
        d->markAsAttachment(position);
        job_->addAttach(std::move(d));
    }

    // The wizard on the attachments page, its listing in.
    void showPage(bool letterhead = false)
    {
        sheet_ = std::make_unique<complementtest::TestSheet>(job_, qtmfc::PropertySheet::PSBTN_FINISH, true,
                                                             letterhead);
        // Takes index 0, so the attachments page becomes index 1, the one activated below.
        sheet_->addPage(std::make_unique<qtmfc::PropertyPage>(wizpage::ADDRESS, QStringLiteral("Address")));
        // The sheet owns the page; page_ is only valid while sheet_ lives.
        page_ = static_cast<CVLWizAttch*>(sheet_->addPage(std::make_unique<CVLWizAttch>(1)));
        sheet_->setWizardMode(true);
        sheet_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet_.get()));
        sheet_->setActivePage(1);
        // Waits for the first row, so a test has to store a mailing or fill the job before calling
        // this; with an empty list the wait would fail.
        ASSERT_TRUE(vltest::waitUntil([&] { return !page_->items().empty(); }));
    }

    // Returns -1 for an id that is not listed. Look the row up again after each sort, because the
    // index changes.
    int row(const std::string& id) const
    {
        for (std::size_t i = 0; i < page_->items().size(); ++i)
            if (page_->items()[i].record.id == id)
                return static_cast<int>(i);
        return -1;
    }

    std::vector<std::string> rowIds() const
    {
        std::vector<std::string> ids;
        for (const AttachItem& item : page_->items())
            ids.push_back(item.record.id);
        return ids;
    }

    // The ids in job order without the letters document, which need not match the order of the
    // rows.
    std::vector<std::string> jobAttachments() const
    {
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < job_->docCount(); ++i)
            if (!job_->doc(i)->isLetters())
                ids.push_back(job_->doc(i)->id);
        return ids;
    }

    QString cell(int r, int column) const
    {
        return page_->list()->model()->index(r, column).data().toString();
    }

    // Requires exactly one finish, so a wizard that finished twice fails the wait as well.
    bool finished() const { return !sheet_->isVisible() && sheet_->finishes == 1; }

    CVLWizAttch* page_ = nullptr;
};

// Covers the whole way from listing to finish: rows 0 to 2 come from the job, one of them is
// unticked and one new mailing is ticked, and only the new one needs the database.
TEST_F(AttachPage, TheJobsAttachmentsComeFirstByPositionAndOnlyMissingOnesAreFetched)
{
    const auto a = world_.storeAttachment("A", Y2010 + 1);
    const auto b = world_.storeAttachment("B", Y2010 + 2);
    const auto gone = world_.storeAttachment("Gone", Y2010 + 3);
    const auto d = world_.storeAttachment("D", Y2010 + 4);
    // One hour after the epoch is before FIRST_REAL_TIME, so this row's Received cell has to be
    // empty.
    const auto old = world_.storeAttachment("Old", 3600);
    // Added B, then the unpositioned one, then A: the list orders them A, B, Gone.
    addToJob(b, 5);
    addToJob(gone, CVLDocument::POS_NOT_SET);
    addToJob(a, 2);
    // Erased before the page lists, so title and time of this row can only come from the job's
    // document.
    world_.erase(gone.id);
    showPage();

    // A at 2, B at 5, then the unpositioned one; D and Old follow with the newest first.
    EXPECT_EQ(rowIds(), (std::vector<std::string>{a.id, b.id, gone.id, d.id, old.id}));
    EXPECT_EQ(cell(2, 0), "Gone");
    EXPECT_EQ(cell(2, 1), complement::receivedText(Y2010 + 3));
    EXPECT_EQ(cell(4, 1), "");
    for (int r = 0; r < 5; ++r)
        EXPECT_EQ(page_->items()[r].attachment.has_value(), r < 3) << r;
    EXPECT_EQ(sheet_->wizardButtons(), qtmfc::PropertySheet::PSWIZB_BACK | qtmfc::PropertySheet::PSWIZB_NEXT);

    // The first click clears the tick of a job attachment, the second sets one on a mailing the
    // job lacks.
    page_->clickRow(row(gone.id));
    page_->clickRow(row(d.id));
    sheet_->pressButton(qtmfc::PropertySheet::PSBTN_NEXT);
    ASSERT_TRUE(vltest::waitUntil([&] { return finished(); }));

    // A and B are still ticked but already in the job, so D alone is fetched.
    EXPECT_EQ(world_.fetches(), 1);
    // The job keeps its order; the positions decide where the window puts them.
    EXPECT_EQ(jobAttachments(), (std::vector<std::string>{b.id, a.id, d.id}));
    EXPECT_EQ(job_->getDocument(a.id)->position, 2);
    EXPECT_EQ(job_->getDocument(b.id)->position, 5);
    // A newly ticked mailing gets no position, while A and B keep theirs.
    EXPECT_EQ(job_->getDocument(d.id)->position, CVLDocument::POS_NOT_SET);
    EXPECT_EQ(job_->getDocument(d.id)->kind, CVLDocument::ATTACHMENT);
    EXPECT_TRUE(page_->changed());
    EXPECT_EQ(sheet_->result(), qtmfc::PropertySheet::ID_WIZFINISH);
    EXPECT_EQ(page_->outstanding(), 0);
    EXPECT_TRUE(prompts_->shown().empty());
}

// The button state is checked after each click, and the tick is checked again after two sorts have
// moved the rows.
TEST_F(AttachPage, NextIsOfferedOnlyWhileARowIsTickedAndTicksSurviveSorting)
{
    const auto a = world_.storeAttachment("a", Y2010 + 1);
    const auto c = world_.storeAttachment("C", Y2010 + 2);
    showPage();
    const int back = qtmfc::PropertySheet::PSWIZB_BACK;
    const int backNext = back | qtmfc::PropertySheet::PSWIZB_NEXT;
    EXPECT_EQ(sheet_->wizardButtons(), back);

    page_->clickRow(row(a.id));
    EXPECT_EQ(sheet_->wizardButtons(), backNext);
    // The first click sorts ascending, where the capital C comes before a; the second reverses
    // that.
    page_->clickColumn(0);
    EXPECT_EQ(rowIds(), (std::vector<std::string>{c.id, a.id}));
    page_->clickColumn(0);
    EXPECT_EQ(rowIds(), (std::vector<std::string>{a.id, c.id}));
    EXPECT_TRUE(page_->items()[0].attachment.has_value());
    EXPECT_FALSE(page_->items()[1].attachment.has_value());
    // Reads the check state from the model too, so the view is shown to agree with items().
    EXPECT_EQ(page_->list()->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), Qt::Checked);

    // A second click on the same mailing clears its only tick, which takes Next away again.
    page_->clickRow(row(a.id));
    EXPECT_EQ(sheet_->wizardButtons(), back);
}

TEST_F(AttachPage, AFetchCutInTransitShowsTheBoxAndThePageStillFinishesWithWhatArrived)
{
    const auto d = world_.storeAttachment("D", Y2010 + 2);
    const auto f = world_.storeAttachment("F", Y2010 + 1);
    // Cuts the second GetPack. D is newer and listed first, so its fetch gets through and the one
    // for F is lost.
    world_.relay().cutAt(Ipc::DB::GetPack::TAG, 2);
    showPage();
    page_->clickRow(row(d.id));
    page_->clickRow(row(f.id));
    sheet_->pressButton(qtmfc::PropertySheet::PSBTN_NEXT);
    ASSERT_TRUE(vltest::waitUntil([&] { return finished(); }));

    ASSERT_EQ(prompts_->shown().size(), 1u);
    // Only the fixed prefix is compared, because the rest is the text of the transport failure.
    EXPECT_TRUE(prompts_->shown()[0].text.startsWith("Failed to get attachment information from database. "))
        << prompts_->shown()[0].text.toStdString();
    EXPECT_EQ(prompts_->shown()[0].icon, qtmfc::PromptIcon::Error);
    // D was applied although the fetch after it failed.
    EXPECT_EQ(jobAttachments(), (std::vector<std::string>{d.id}));
    EXPECT_EQ(page_->outstanding(), 0);
}

// Here the reply does arrive but finds no mailing, which is the other way to a failure box; the
// full text is known and compared.
TEST_F(AttachPage, AnAttachmentErasedAfterTheListingShowsTheBoxAndThePageStillFinishes)
{
    const auto d = world_.storeAttachment("D", Y2010 + 2);
    world_.storeAttachment("E", Y2010 + 1);
    showPage();
    page_->clickRow(0);
    page_->clickRow(1);
    // Erased between listing and fetch, so the row is still ticked when Next is pressed.
    world_.erase(d.id);
    sheet_->pressButton(qtmfc::PropertySheet::PSBTN_NEXT);
    ASSERT_TRUE(vltest::waitUntil([&] { return finished(); }));
    ASSERT_EQ(prompts_->shown().size(), 1u);
    EXPECT_EQ(prompts_->shown()[0].text, "Failed to get attachment information from database. Failed to find the "
                                         "listed attachment in the database.");
    // The fetches go one at a time; the refused one ends the application.
    EXPECT_EQ(world_.fetches(), 1);
    // E still exists in the database, but it comes after the refused D and is never requested.
    EXPECT_TRUE(jobAttachments().empty());
    EXPECT_EQ(page_->outstanding(), 0);
}

// Builds the sheet itself instead of using showPage(), because the attachments page has to be
// first and a letterhead page has to follow it.
TEST_F(AttachPage, WithTheLetterheadPageNextMovesOnWithoutPressingPastIt)
{
    const auto a = world_.storeAttachment("A", Y2010 + 1);
    // Already in the job, so Next has nothing to fetch and the page reports no change.
    addToJob(a, 1);
    sheet_ = std::make_unique<complementtest::TestSheet>(job_, qtmfc::PropertySheet::PSBTN_FINISH, true, true);
    page_ = static_cast<CVLWizAttch*>(sheet_->addPage(std::make_unique<CVLWizAttch>(1)));
    sheet_->addPage(std::make_unique<qtmfc::PropertyPage>(wizpage::LETTERHEAD, QStringLiteral("Letterhead")));
    sheet_->setWizardMode(true);
    sheet_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet_.get()));
    ASSERT_TRUE(vltest::waitUntil([&] { return !page_->items().empty(); }));
    sheet_->pressButton(qtmfc::PropertySheet::PSBTN_NEXT);
    ASSERT_TRUE(vltest::waitUntil([&] { return sheet_->activeIndex() == 1; }));
    // Lets events still queued run before the index is checked again; a second press of Next would
    // show up here as a sheet that moved on or closed.
    vltest::drainEvents();
    EXPECT_EQ(sheet_->activeIndex(), 1);
    EXPECT_TRUE(sheet_->isVisible());
    EXPECT_EQ(world_.fetches(), 0);
    EXPECT_FALSE(page_->changed());
}

} // namespace

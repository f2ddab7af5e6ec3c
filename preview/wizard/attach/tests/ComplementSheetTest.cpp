// The complementary-documents sheet in tab mode against the database server program: OK
// applies both pages and sets their changed flags, Cancel leaves the mailing as it was,
// and a sheet cancelled or closed while a fetch is pending is left alone by its reply.
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "preview/wizard/attach/AttLthrdDlg.h"
#include "preview/wizard/attach/CSelectLtrhdsListCtrl.h"
#include "preview/wizard/attach/CVLWizAttch.h"
#include "preview/wizard/attach/CVLWizLttrhd.h"
#include "preview/wizard/attach/tests/ComplementFixture.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <QDialog>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using complementtest::Y2010;

// The serialized job as a string, so two states of a mailing can be compared byte for byte.
std::string metadata(const CVLJob& job)
{
    const SharedMemBuffer bytes = job.serialize();
    return std::string(reinterpret_cast<const char*>(bytes.data()), static_cast<std::size_t>(bytes.size()));
}

// Opens the sheet with one stored attachment and one stored letterhead, neither of them in the
// job, so every tick is a change.
class ComplementSheet : public complementtest::Fixture<AttLthrdDlg> {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked here before going on.
        if (HasFatalFailure())
            return;
        attach_ = world_.storeAttachment("A", Y2010);
        letterhead_ = world_.storeLetterhead("Blue", Y2010);
        sheet_ = std::make_unique<AttLthrdDlg>(nullptr, job_);
        sheet_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet_.get()));
        // The tests click row 0 straight away, which needs the attachment listing to be in.
        ASSERT_TRUE(vltest::waitUntil([&] { return !sheet_->attachments().items().empty(); }));
    }

    // Ticks row 0 on each page. The letterhead page is activated first and its list waited for,
    // since a click during the update could find no row.
    void tickBoth()
    {
        sheet_->attachments().clickRow(0);
        sheet_->setActivePage(1);
        CSelectLtrhdsListCtrl* list = sheet_->letterheads().list();
        ASSERT_TRUE(vltest::waitUntil([&] { return !list->updating(); }));
        list->clickRow(0);
    }

    void cancelDuringFetch(bool destroy);

    complementtest::Stored attach_, letterhead_;
};

TEST_F(ComplementSheet, OkAppliesBothPagesAndSetsTheirFlags)
{
    EXPECT_FALSE(sheet_->wizardMode());
    EXPECT_EQ(sheet_->endButton(), qtmfc::PropertySheet::PSBTN_OK);
    tickBoth();
    sheet_->pressButton(qtmfc::PropertySheet::PSBTN_OK);
    ASSERT_TRUE(vltest::waitUntil([&] { return !sheet_->isVisible(); }));
    EXPECT_EQ(sheet_->result(), qtmfc::IDOK);
    EXPECT_TRUE(sheet_->attachmentsChanged());
    EXPECT_TRUE(sheet_->letterheadsChanged());
    EXPECT_NE(job_->getDocument(attach_.id), nullptr);
    EXPECT_TRUE(job_->hasLetterheadDoc(letterhead_.id));
    // One fetch for the attachment and one for the letterhead.
    EXPECT_EQ(world_.fetches(), 2);
    EXPECT_TRUE(prompts_->shown().empty());
}

// Nothing is ticked, so OK closes the sheet without asking the database for a mailing.
TEST_F(ComplementSheet, OkWithoutChangesLeavesBothFlagsClear)
{
    sheet_->pressButton(qtmfc::PropertySheet::PSBTN_OK);
    ASSERT_TRUE(vltest::waitUntil([&] { return !sheet_->isVisible(); }));
    EXPECT_EQ(sheet_->result(), qtmfc::IDOK);
    EXPECT_FALSE(sheet_->attachmentsChanged());
    EXPECT_FALSE(sheet_->letterheadsChanged());
    EXPECT_EQ(world_.fetches(), 0);
}

TEST_F(ComplementSheet, CancelLeavesTheMailingUnchanged)
{
    // Taken before the ticks, so a change made by ticking alone would be noticed too.
    const std::string before = metadata(*job_);
    tickBoth();
    sheet_->pressButton(qtmfc::PropertySheet::PSBTN_CANCEL);
    ASSERT_TRUE(vltest::waitUntil([&] { return !sheet_->isVisible(); }));
    EXPECT_EQ(sheet_->result(), qtmfc::IDCANCEL);
    EXPECT_EQ(metadata(*job_), before);
    // Ticking fetches nothing; mailings are requested only when the selection is applied.
    EXPECT_EQ(world_.fetches(), 0);
}

// Cancels the sheet right after the fetch of the ticked attachment went out (before its
// reply can be handled), destroys it when asked, then lets the reply in: the mailing
// must not change.
void ComplementSheet::cancelDuringFetch(bool destroy)
{
    // This reference dangles once the sheet is destroyed, which is why its later uses are guarded
    // by sheet_.
    CVLWizAttch& page = sheet_->attachments();
    page.clickRow(0);
    // False means the selection is not applied yet because the fetch is pending. No events are
    // handled between this call and the reject, so the reply cannot get in first.
    ASSERT_FALSE(page.applySelection());
    static_cast<QDialog&>(*sheet_).reject();
    EXPECT_EQ(sheet_->result(), qtmfc::IDCANCEL);
    if (destroy)
        sheet_.reset();
    // Makes sure the server really received the fetch; otherwise the test could pass without any
    // late reply.
    ASSERT_TRUE(vltest::waitUntil([&] { return world_.fetches() == 1; }));
    // The count still works after the cancel, because the page keeps a weak pointer to the
    // procedure it let go. With the sheet gone, only draining the events is left.
    if (sheet_)
        ASSERT_TRUE(vltest::waitUntil([&] { return page.outstanding() == 0; }));
    vltest::drainEvents();
    // The late reply may neither add the document nor show a box.
    EXPECT_EQ(job_->getDocument(attach_.id), nullptr);
    EXPECT_TRUE(prompts_->shown().empty());
    if (sheet_)
        EXPECT_FALSE(page.applied());
}

TEST_F(ComplementSheet, ACancelledSheetIsLeftAloneByTheLateReplyOfItsFetch)
{
    // The sheet object survives, so the page can also be asked whether it counts as applied.
    cancelDuringFetch(false);
}

TEST_F(ComplementSheet, AClosedSheetIsLeftAloneByTheLateReplyOfItsFetch)
{
    // The page is destroyed before the reply is handled, so a pointer back to it that was not
    // cleared would be used after its end.
    cancelDuringFetch(true);
}

} // namespace

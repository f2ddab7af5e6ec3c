// Saving a one-document mailing as an attachment or a letterhead against the database
// server program, through the wizard's finish: the record and the page data under the
// mailing id, the all-mailings window at its folder, equal ids sending no copy, the
// refusal of two documents, a failed or cancelled extraction, and a server killed between
// the copy of the page data and the save.
#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "preview/app/CVLPreviewApp.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "preview/shell/ProgressDlgAsync.h"
#include "preview/wizard/core/CVLWizard.h"
#include "preview/wizard/core/SaveAttLtrhProc.h"
#include "preview/wizard/core/tests/WizardWorld.h"

#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Notes the copies of page data answered, and can act before going on.
class WatchedSave : public SaveAttLtrhProc {
public:
    using SaveAttLtrhProc::SaveAttLtrhProc;
    int copies = 0;
    int saves = 0;
    std::function<void()> afterCopy;

    using SaveAttLtrhProc::visit;
    void visit(Ipc::DB::ChangeDocId& cmd) override
    {
        ++copies;
        if (afterCopy)
            afterCopy();
        SaveAttLtrhProc::visit(cmd);
    }
    void visit(Ipc::DB::SavePack& cmd) override
    {
        ++saves;
        SaveAttLtrhProc::visit(cmd);
    }
};

class SaveAs : public ::testing::Test {
protected:
    void SetUp() override
    {
        GuiDispatchWnd::inst();
        prompts_ = vltest::ScriptedPrompts::install();
        world_.connectProxies();
    }
    void TearDown() override { vltest::drainEvents(); }

    // A stored one-page mailing whose document has an id of its own unless sameIds.
    wiztest::Mailing stored(bool sameIds)
    {
        wiztest::Mailing mailing = wiztest::lettersMailing(1);
        if (!sameIds)
            mailing.job->doc(0)->SetDocGUID("DOC" + mailing.job->id);
        world_.store(mailing);
        return mailing;
    }
    ExtrProc::HandBack counting()
    {
        return [this](const std::shared_ptr<CVLJob>& job) { handedBack_.push_back(job); };
    }
    // Runs the save of the kind with its dialog shown, as the wizard's finish does.
    // With cancel the user cancels as soon as the dialog is there, before the work starts.
    std::shared_ptr<WatchedSave> runSave(int kind, const wiztest::Mailing& mailing, bool cancel = false)
    {
        dialog_ = ProgressDlgAsync::create(QStringLiteral("Mailing validation"), nullptr, QString());
        auto save = std::make_shared<WatchedSave>(kind, mailing.job, dialog_, counting());
        dialog_->onShow = [save] { save->start(); };
        dialog_->showModeless(false);
        if (cancel)
            QTest::mouseClick(dialogButton(), Qt::LeftButton);
        return save;
    }
    std::size_t allPacksWindows() { return app_.docManager().documents(app_.allPacksTemplate()).size(); }
    bool dialogGone()
    {
        return vltest::waitUntil([&] { return dialog_ && dialog_->windowDestroyed(); });
    }
    QPushButton* dialogButton()
    {
        return dialog_->findChild<QPushButton*>(QString::number(ProgressDlgAsync::BUTTON_ID));
    }

    CVLPreviewApp app_;
    vltest::ScriptedPrompts* prompts_ = nullptr;
    wiztest::DBWorld world_;
    std::vector<std::shared_ptr<CVLJob>> handedBack_;
    ProgressDlgAsync* dialog_ = nullptr;
};

TEST_F(SaveAs, TheWizardsFinishStoresTheMailingAndItsPagesUnderItsId)
{
    struct Case {
        int choice;
        long status;
        const char* folder;
    };
    for (const Case& c : {Case{CVLWizard::CHOICE_ATTACHMENT, 101, "attach"}, Case{CVLWizard::CHOICE_LETTERHEAD, 105, "letterhead"}}) {
        SCOPED_TRACE(c.folder);
        handedBack_.clear();
        const wiztest::Mailing mailing = stored(false);
        const std::string page = mailing.job->doc(0)->sect(0)->pages.front()->name();
        CVLWizard wizard(nullptr, mailing.job);
        wizard.setHandBack(counting());
        wizard.setChoice(c.choice);
        ASSERT_TRUE(wizard.onFinish());
        ASSERT_TRUE(vltest::waitUntil([&] { return !handedBack_.empty(); })) << world_.log();
        EXPECT_EQ(handedBack_, std::vector<std::shared_ptr<CVLJob>>{mailing.job});
        EXPECT_EQ(mailing.job->doc(0)->id, mailing.job->id);
        EXPECT_EQ(mailing.job->packPreset.colorModel(), 1);
        EXPECT_EQ(world_.record(mailing.job->id), std::make_optional(std::make_pair(c.status, std::string(c.folder))));
        const auto data = world_.pageData(mailing.job->id, page);
        ASSERT_TRUE(data);
        EXPECT_EQ(wiztest::loadedForm(*data).size(), wiztest::loadedForm(mailing.pages.front()).size());
        // One all-mailings window: opened by the first save, left alone by the second.
        EXPECT_EQ(allPacksWindows(), 1u);
        EXPECT_TRUE(prompts_->shown().empty());
    }
}

TEST_F(SaveAs, EqualIdsSendOnlyTheSave)
{
    const wiztest::Mailing mailing = stored(true);
    mailing.job->setStatusFolderCfgId(105, "letterhead", true);
    const auto save = runSave(SaveAttLtrhProc::LETTERHEAD, mailing);
    ASSERT_TRUE(vltest::waitUntil([&] { return !handedBack_.empty(); })) << world_.log();
    EXPECT_EQ(save->copies, 0);
    EXPECT_EQ(save->saves, 1);
    EXPECT_EQ(world_.record(mailing.job->id)->first, 105);
}

TEST_F(SaveAs, TwoDocumentsAreRefusedWithABoxAndNothingIsHandedBack)
{
    wiztest::Mailing mailing = stored(false);
    auto attachment = std::make_shared<CVLDocument>("terms.pdf");
    attachment->SetDocGUID("ATTDOC");
    attachment->markAsAttachment(0);
    mailing.job->addAttach(attachment);
    mailing.job->setStatusFolderCfgId(101, "attach", true);
    runSave(SaveAttLtrhProc::ATTACHMENT, mailing);
    ASSERT_TRUE(dialogGone());
    vltest::drainEvents();
    ASSERT_EQ(prompts_->shown().size(), 1u);
    EXPECT_EQ(prompts_->shown().front().text.toStdString(), SaveAttLtrhProc::NOT_SINGLE_DOCUMENT);
    EXPECT_EQ(mailing.job->status, 100);
    EXPECT_EQ(mailing.job->folder, "new");
    EXPECT_TRUE(handedBack_.empty());
    EXPECT_EQ(allPacksWindows(), 0u);
}

// An extraction that fails (a page missing) or is cancelled
// saves nothing: closing the dialog marks the mailing new and hands it back.
TEST_F(SaveAs, AFailedOrCancelledExtractionSavesNothing)
{
    enum How { MissingPage, Cancelled };
    for (How how : {MissingPage, Cancelled}) {
        SCOPED_TRACE(how);
        handedBack_.clear();
        wiztest::Mailing mailing = wiztest::lettersMailing(1);
        mailing.job->doc(0)->SetDocGUID("DOC" + mailing.job->id);
        if (how == MissingPage)
            world_.store(mailing, 0);
        else
            world_.store(mailing);
        const auto save = runSave(SaveAttLtrhProc::ATTACHMENT, mailing, how == Cancelled);
        if (how != Cancelled) {
            ASSERT_TRUE(vltest::waitUntil([&] { return dialogButton()->text() == QStringLiteral("Show Results"); }));
            QTest::mouseClick(dialogButton(), Qt::LeftButton);
        }
        ASSERT_TRUE(vltest::waitUntil([&] { return !handedBack_.empty(); })) << world_.log();
        EXPECT_EQ(handedBack_.size(), 1u);
        EXPECT_EQ(mailing.job->status, 100);
        EXPECT_EQ(mailing.job->folder, "new");
        EXPECT_EQ(save->copies + save->saves, 0);
        EXPECT_FALSE(world_.pageData(mailing.job->id, mailing.job->doc(0)->sect(0)->pages.front()->name()));
    }
}

// The copy of the page data was answered, then the server died: the save fails with the
// box, and the server (back again) holds no record of the mailing without its pages.
TEST_F(SaveAs, TheServerKilledAfterTheCopyLeavesNoRecordWithoutItsPages)
{
    wiztest::Mailing mailing = wiztest::lettersMailing(1);
    mailing.job->doc(0)->SetDocGUID("DOC" + mailing.job->id);
    const std::string page = mailing.job->doc(0)->sect(0)->pages.front()->name();
    // Only the pages are there: the mailing's record is what the save would add.
    world_.store(mailing);
    auto erase = std::make_shared<testdb::DBExchange>();
    ASSERT_EQ(erase->run(Proxies::inst().dbProxy(), std::make_shared<Ipc::DB::ErasePack>(erase, mailing.job->id)), "");
    ASSERT_FALSE(world_.record(mailing.job->id));

    const auto save = runSave(SaveAttLtrhProc::ATTACHMENT, mailing);
    save->afterCopy = [this] { world_.kill(); };
    ASSERT_TRUE(vltest::waitUntil([&] { return !prompts_->shown().empty(); }));
    const QString box = prompts_->shown().front().text;
    EXPECT_TRUE(box.startsWith(QStringLiteral("Failed to save Mailing metadata.\n"))) << box.toStdString();
    EXPECT_GT(box.size(), QStringLiteral("Failed to save Mailing metadata.\n").size());
    EXPECT_EQ(prompts_->shown().front().icon, qtmfc::PromptIcon::Error);
    EXPECT_EQ(save->copies, 1);
    EXPECT_EQ(mailing.job->status, 100);
    EXPECT_EQ(mailing.job->folder, "new");
    vltest::drainEvents();
    EXPECT_TRUE(handedBack_.empty());

    world_.restart();
    EXPECT_FALSE(world_.record(mailing.job->id));
    EXPECT_TRUE(world_.pageData(mailing.job->id, page));
}

} // namespace

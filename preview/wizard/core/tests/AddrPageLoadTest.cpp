// The address page loading its picture from the database server program: the page is
// drawn once its data arrives, data that is missing or cannot be decoded is reported
// with only Back left, and a reply arriving after the sheet closed touches nothing.
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/PropertyPage.h"
#include "preview/wizard/core/CVLWizAddr.h"
#include "preview/wizard/core/CVLWizard.h"
#include "preview/wizard/core/WizPageIds.h"
#include "preview/wizard/core/tests/WizardWorld.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class AddrPageLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        prompts_ = vltest::ScriptedPrompts::install();
        world_.connectProxies();
    }

    // Shows the address page of a wizard over the mailing, whose page is not loaded.
    void show(const wiztest::Mailing& mailing)
    {
        sheet_ = wiztest::showAddressSheet(mailing.job);
        page_ = sheet_.page;
    }
    static std::shared_ptr<CVLPage> firstPage(const wiztest::Mailing& mailing)
    {
        return mailing.job->doc(0)->sect(0)->pages.front();
    }

    qtmfc::AppBase app_;
    vltest::ScriptedPrompts* prompts_ = nullptr;
    wiztest::DBWorld world_;
    wiztest::AddressSheet sheet_;
    CVLWizAddr* page_ = nullptr;
};

TEST_F(AddrPageLoad, ThePageIsDrawnOnceItsDataArrives)
{
    wiztest::Mailing mailing = wiztest::lettersMailing(2);
    world_.store(mailing);
    show(mailing);
    EXPECT_TRUE(page_->loaderPending());
    ASSERT_TRUE(vltest::waitUntil([&] { return page_->scale() > 0; })) << world_.log();
    EXPECT_FALSE(page_->loaderPending());
    EXPECT_TRUE(firstPage(mailing)->loaded());
    EXPECT_TRUE(prompts_->shown().empty());
}

TEST_F(AddrPageLoad, DataThatCannotBeHadLeavesOnlyBack)
{
    struct Case {
        const char* what;
        std::string bytes;  // empty: not stored
    };
    for (const Case& c : {Case{"missing", {}}, Case{"not decodable", "TEZ not deflate data at all"}}) {
        SCOPED_TRACE(c.what);
        prompts_->answerNext(qtmfc::IDOK);
        const std::size_t boxes = prompts_->shown().size();
        wiztest::Mailing mailing = wiztest::lettersMailing(1);
        if (c.bytes.empty()) {
            world_.store(mailing, 0);
        } else {
            mailing.pages[0] = SharedMemBuffer::copyOf(c.bytes.data(), c.bytes.size());
            world_.store(mailing);
        }
        show(mailing);
        ASSERT_TRUE(vltest::waitUntil([&] { return prompts_->shown().size() > boxes; })) << world_.log();
        vltest::drainEvents();
        ASSERT_EQ(prompts_->shown().size(), boxes + 1);
        EXPECT_EQ(prompts_->shown().back().text, QStringLiteral("Failed to get page data from the database"));
        EXPECT_EQ(prompts_->shown().back().icon, qtmfc::PromptIcon::Error);
        EXPECT_EQ(sheet_.wizard->wizardButtons(), qtmfc::PropertySheet::PSWIZB_BACK);
        EXPECT_FALSE(page_->loaderPending());
        EXPECT_EQ(page_->scale(), 0);
    }
}

// The sheet goes while the page's data is on its way: the reply still fills the mailing's
// page (the work holds it), but no message reaches the page that is gone.
TEST_F(AddrPageLoad, AReplyAfterTheSheetClosedTouchesNothing)
{
    wiztest::Mailing mailing = wiztest::lettersMailing(1);
    world_.store(mailing);
    show(mailing);
    ASSERT_TRUE(page_->loaderPending());
    page_ = nullptr;
    sheet_ = {};
    ASSERT_TRUE(vltest::waitUntil([&] { return firstPage(mailing)->loaded(); })) << world_.log();
    vltest::drainEvents();
    EXPECT_TRUE(prompts_->shown().empty());
}

} // namespace

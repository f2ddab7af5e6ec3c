// The mailing wizard's way through its pages, with stand-ins for the start, attachments
// and letterhead pages (they follow the page order the real pages follow) around the
// real address page over a loaded three-zone mailing: where each Next and Back leads,
// which finish runs, and that the wizard ends with Finish.
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/PropertyPage.h"
#include "preview/wizard/core/CVLWizAddr.h"
#include "preview/wizard/core/CVLWizard.h"
#include "preview/wizard/core/WizPageIds.h"
#include "preview/wizard/core/tests/WizardWorld.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using qtmfc::PropertyPage;
using qtmfc::PropertySheet;

// Notes which finish it ran instead of running it.
class RecordingWizard : public CVLWizard {
public:
    using CVLWizard::CVLWizard;
    std::vector<int> finishes;

protected:
    void OnLettersExtract() override { finishes.push_back(CHOICE_LETTERS); }
    void OnAttchSave() override { finishes.push_back(CHOICE_ATTACHMENT); }
    void OnLetterheadSave() override { finishes.push_back(CHOICE_LETTERHEAD); }
};

// The start page: its Next leaves the choice with the sheet, then goes to the address
// page or finishes at once.
class StartPage : public PropertyPage {
public:
    StartPage() : PropertyPage(wizpage::START, QStringLiteral("Welcome")) {}
    int choice = CVLWizard::CHOICE_LETTERS;
    bool presetRules = false;
    int preset = 1;
    int onWizardNext() override
    {
        auto* wizard = static_cast<CVLWizard*>(sheet());
        wizard->setChoice(choice);
        if (CVLWizard::startLeadsToAddressPage(choice, presetRules, preset))
            return wizpage::ADDRESS;
        wizard->pressEndButton();
        return STAY;
    }
    bool onWizardFinish() override { return CWizSheetBase::of(*this)->onFinish(); }
};

class AttachmentsPage : public PropertyPage {
public:
    AttachmentsPage() : PropertyPage(wizpage::ATTACHMENTS, QStringLiteral("Attachments")) {}
    int onWizardNext() override
    {
        CWizSheetBase* wizard = CWizSheetBase::of(*this);
        return wizard->goOn(wizard->pageAfterAttachments());
    }
    int onWizardBack() override { return wizpage::ADDRESS; }
    bool onWizardFinish() override { return CWizSheetBase::of(*this)->onFinish(); }
};

class LetterheadPage : public PropertyPage {
public:
    LetterheadPage() : PropertyPage(wizpage::LETTERHEAD, QStringLiteral("Letterhead")) {}
    int onWizardNext() override { return CWizSheetBase::of(*this)->goOn(wizpage::END); }
    int onWizardBack() override { return CWizSheetBase::of(*this)->pageBeforeLetterhead(); }
    bool onWizardFinish() override { return CWizSheetBase::of(*this)->onFinish(); }
};

// A wizard over a loaded mailing of three zones, with the pages in the order the
// mailing window adds them.
class WizardRun {
public:
    WizardRun()
    {
        mailing_ = wiztest::lettersMailing(1, 3);
        wiztest::loadPages(mailing_);
        wizard = std::make_unique<RecordingWizard>(nullptr, mailing_.job);
        start = static_cast<StartPage*>(wizard->addPage(std::make_unique<StartPage>()));
        address = static_cast<CVLWizAddr*>(wizard->addPage(std::make_unique<CVLWizAddr>()));
        wizard->addPage(std::make_unique<LetterheadPage>());
        wizard->addPage(std::make_unique<AttachmentsPage>());
        wizard->setWizardMode(true);
    }

    // Presses each button in turn and notes where the wizard is after it: the page id,
    // or the zone on the address page, or how the wizard ended.
    std::vector<std::string> walk(const std::vector<int>& buttons)
    {
        std::vector<std::string> seen;
        for (int button : buttons) {
            QPushButton* pressed = wizard->findChild<QPushButton*>(QString::number(button));
            if (!pressed || !pressed->isVisible() || !pressed->isEnabled()) {
                seen.push_back("button " + std::to_string(button) + " unavailable");
                continue;
            }
            QTest::mouseClick(pressed, Qt::LeftButton);
            vltest::drainEvents();
            seen.push_back(where());
        }
        return seen;
    }
    std::string where() const
    {
        if (!wizard->isVisible())
            return "ended " + std::to_string(wizard->result());
        const int id = wizard->activePage()->dialogId();
        return id == wizpage::ADDRESS ? address->currentZone() : std::to_string(id);
    }

    std::unique_ptr<RecordingWizard> wizard;
    StartPage* start = nullptr;
    CVLWizAddr* address = nullptr;

private:
    wiztest::Mailing mailing_;
};

constexpr int NEXT = PropertySheet::ID_WIZNEXT;
constexpr int BACK = PropertySheet::ID_WIZBACK;

TEST(WizardOrder, SavingAsAttachmentOrLetterheadFinishesFromTheStartPage)
{
    for (int choice : {CVLWizard::CHOICE_ATTACHMENT, CVLWizard::CHOICE_LETTERHEAD}) {
        SCOPED_TRACE(choice);
        WizardRun run;
        run.start->choice = choice;
        run.wizard->show();
        EXPECT_EQ(run.walk({NEXT}), std::vector<std::string>{"ended 12325"});
        EXPECT_EQ(run.wizard->finishes, std::vector<int>{choice});
        EXPECT_FALSE(run.address->initialised());
    }
}

// Letters with the preset chosen by the rules ("Auto") need no marks either.
TEST(WizardOrder, LettersWithTheAutomaticPresetFinishFromTheStartPage)
{
    WizardRun run;
    run.start->presetRules = true;
    run.start->preset = 0;
    run.wizard->show();
    EXPECT_EQ(run.walk({NEXT}), std::vector<std::string>{"ended 12325"});
    EXPECT_EQ(run.wizard->finishes, std::vector<int>{CVLWizard::CHOICE_LETTERS});
}

TEST(WizardOrder, ThreeZonesAreWalkedForwardAndBackOnTheAddressPage)
{
    WizardRun run;
    run.wizard->show();
    EXPECT_EQ(run.walk({NEXT, NEXT, NEXT, BACK, BACK, BACK, NEXT, NEXT, NEXT, NEXT}),
              (std::vector<std::string>{"_Address", "Zone 2", "Zone 3", "Zone 2", "_Address", "640", "_Address",
                                        "Zone 2", "Zone 3", "ended 12325"}));
    EXPECT_EQ(run.wizard->finishes, std::vector<int>{CVLWizard::CHOICE_LETTERS});
}

TEST(WizardOrder, TheAttachmentsAndLetterheadPagesFollowTheFlags)
{
    struct Case {
        bool attachments, letterhead;
        std::vector<int> buttons;
        std::vector<std::string> seen;
    };
    const std::vector<Case> cases{
        {true, false, {NEXT, BACK, NEXT, NEXT}, {"644", "Zone 3", "644", "ended 12325"}},
        {false, true, {NEXT, BACK, NEXT, NEXT}, {"654", "Zone 3", "654", "ended 12325"}},
        {true, true, {NEXT, NEXT, BACK, BACK, NEXT, NEXT, NEXT},
         {"644", "654", "644", "Zone 3", "644", "654", "ended 12325"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.attachments) + " " + std::to_string(c.letterhead));
        WizardRun run;
        run.wizard->setAddAttachments(c.attachments);
        run.wizard->setAddLetterhead(c.letterhead);
        run.wizard->show();
        ASSERT_EQ(run.walk({NEXT, NEXT, NEXT}), (std::vector<std::string>{"_Address", "Zone 2", "Zone 3"}));
        EXPECT_EQ(run.walk(c.buttons), c.seen);
        EXPECT_EQ(run.wizard->finishes, std::vector<int>{CVLWizard::CHOICE_LETTERS});
    }
}

// Without a database connection the finish cannot start its work: the user is told, and
// nothing is left running.
TEST(WizardFinish, WorkThatCannotStartIsReportedInABox)
{
    qtmfc::AppBase app;
    vltest::ScriptedPrompts* prompts = vltest::ScriptedPrompts::install();
    // Afresh: no database is known.
    Proxies::inst().init("", "ann");
    wiztest::Mailing mailing = wiztest::lettersMailing(1);
    CVLWizard wizard(nullptr, mailing.job);
    wizard.setChoice(CVLWizard::CHOICE_LETTERS);
    wizard.setHandBack([](const std::shared_ptr<CVLJob>&) { ADD_FAILURE() << "handed back"; });
    EXPECT_TRUE(wizard.onFinish());
    ASSERT_EQ(prompts->shown().size(), 1u);
    EXPECT_TRUE(prompts->shown().front().text.startsWith(QStringLiteral("Processing failed.\n\n")));
    EXPECT_EQ(prompts->shown().front().icon, qtmfc::PromptIcon::Error);
    vltest::drainEvents();
}

} // namespace

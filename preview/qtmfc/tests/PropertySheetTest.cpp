// The property sheet in both modes, driven through its buttons as a user would: the
// page protocol of the wizard (a page's answers send the sheet on, keep it, or show the
// same page again), the enabled button sets, pressing a button as a queued call, and
// the tab mode's OK and Apply refused by a page.
#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/PropertyPage.h"
#include "preview/qtmfc/PropertySheet.h"

#include "tests/support/gui/GuiWait.h"

#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using qtmfc::PropertyPage;
using qtmfc::PropertySheet;

using Events = std::vector<std::string>;

// A page that answers from its script (DEFAULT once a script is used up) and notes every
// handler the sheet calls.
class ScriptedPage : public PropertyPage {
public:
    ScriptedPage(int id, Events& events) : PropertyPage(id, QString::number(id)), events_(events) {}

    std::deque<int> activeAnswers, nextAnswers, backAnswers;
    bool finishAnswer = true;
    bool applyAnswer = true;

    void onInitDialog() override { note("init"); }
    int onSetActive() override { return answer("active", activeAnswers); }
    int onWizardNext() override { return answer("next", nextAnswers); }
    int onWizardBack() override { return answer("back", backAnswers); }
    bool onWizardFinish() override
    {
        note("finish");
        return finishAnswer;
    }
    bool onApply() override
    {
        note("apply");
        return applyAnswer;
    }

private:
    void note(const char* what) { events_.push_back(std::string(what) + " " + std::to_string(dialogId())); }
    int answer(const char* what, std::deque<int>& script)
    {
        note(what);
        if (script.empty())
            return DEFAULT;
        const int next = script.front();
        script.pop_front();
        return next;
    }
    Events& events_;
};

class Sheet : public ::testing::Test {
protected:
    ScriptedPage* add(int id)
    {
        return static_cast<ScriptedPage*>(sheet_.addPage(std::make_unique<ScriptedPage>(id, events_)));
    }
    QPushButton* button(int id) { return sheet_.findChild<QPushButton*>(QString::number(id)); }
    void click(int id)
    {
        QPushButton* pressed = button(id);
        ASSERT_TRUE(pressed && pressed->isVisible() && pressed->isEnabled()) << "button " << id;
        QTest::mouseClick(pressed, Qt::LeftButton);
    }
    int activeId() const { return sheet_.activePage() ? sheet_.activePage()->dialogId() : 0; }

    Events events_;
    PropertySheet sheet_{QStringLiteral("Wizard"), nullptr};
};

TEST_F(Sheet, WizardPagesChooseTheWayAndAPageAskingForItselfIsActivatedAgain)
{
    ScriptedPage* first = add(640);
    ScriptedPage* walking = add(641);
    add(644);
    add(654);
    sheet_.setWizardMode(true);
    // The second page walks two items on itself, then skips the third page for the fourth;
    // the fourth refuses once (the sheet stays), Back from it goes to the walking page.
    walking->nextAnswers = {641, 641, 654};
    walking->backAnswers = {PropertyPage::DEFAULT};
    sheet_.show();
    EXPECT_EQ(activeId(), 640);
    first->nextAnswers = {PropertyPage::STAY};
    click(PropertySheet::ID_WIZNEXT);
    EXPECT_EQ(activeId(), 640);
    for (int i = 0; i < 4; ++i)
        click(PropertySheet::ID_WIZNEXT);
    EXPECT_EQ(activeId(), 654);
    static_cast<ScriptedPage*>(sheet_.pageById(654))->backAnswers = {PropertyPage::STAY, 641};
    click(PropertySheet::ID_WIZBACK);
    EXPECT_EQ(activeId(), 654);
    click(PropertySheet::ID_WIZBACK);
    click(PropertySheet::ID_WIZBACK);
    EXPECT_EQ(activeId(), 640);
    EXPECT_EQ(events_, (Events{"init 640", "active 640", "next 640", "next 640", "init 641", "active 641",
                               "next 641", "active 641", "next 641", "active 641", "next 641", "init 654",
                               "active 654", "back 654", "back 654", "active 641", "back 641", "active 640"}));
}

TEST_F(Sheet, APageSkippingItsActivationPassesTheSheetOnInTheDirectionOfTravel)
{
    add(640);
    ScriptedPage* skipped = add(641);
    add(644);
    sheet_.setWizardMode(true);
    skipped->activeAnswers = {PropertyPage::SKIP, PropertyPage::SKIP};
    sheet_.show();
    click(PropertySheet::ID_WIZNEXT);
    EXPECT_EQ(activeId(), 644);
    click(PropertySheet::ID_WIZBACK);
    EXPECT_EQ(activeId(), 640);
}

// The sets pages send: Finish takes Next's place, and the enabled one is the default.
TEST_F(Sheet, EnabledWizardButtonSets)
{
    add(640);
    sheet_.setWizardMode(true);
    sheet_.show();
    struct Case {
        int flags;
        bool back, next, finish;
    };
    for (const Case& c : {Case{0, false, false, false}, Case{1, true, false, false}, Case{2, false, true, false},
                          Case{3, true, true, false}, Case{5, true, false, true}}) {
        SCOPED_TRACE("flags " + std::to_string(c.flags));
        sheet_.setWizardButtons(c.flags);
        EXPECT_EQ(button(PropertySheet::ID_WIZBACK)->isEnabled(), c.back);
        EXPECT_EQ(button(PropertySheet::ID_WIZNEXT)->isVisible() && button(PropertySheet::ID_WIZNEXT)->isEnabled(),
                  c.next);
        EXPECT_EQ(button(PropertySheet::ID_WIZFINISH)->isVisible() && button(PropertySheet::ID_WIZFINISH)->isEnabled(),
                  c.finish);
        EXPECT_TRUE(button(c.finish ? PropertySheet::ID_WIZFINISH : PropertySheet::ID_WIZNEXT)->isDefault());
        EXPECT_TRUE(button(qtmfc::IDCANCEL)->isEnabled());
    }
}

// A page presses Finish from inside its own handler: the press waits for the handler to
// return, then the page's finish decides, and the sheet ends with 12325.
TEST_F(Sheet, PressingFinishIsQueuedAndEndsTheWizardWith12325)
{
    ScriptedPage* page = add(640);
    sheet_.setWizardMode(true);
    page->finishAnswer = false;
    sheet_.show();
    sheet_.pressButton(PropertySheet::PSBTN_FINISH);
    EXPECT_EQ(events_, (Events{"init 640", "active 640"}));
    vltest::drainEvents();
    EXPECT_TRUE(sheet_.isVisible());
    page->finishAnswer = true;
    sheet_.pressButton(PropertySheet::PSBTN_FINISH);
    ASSERT_TRUE(vltest::waitUntil([&] { return !sheet_.isVisible(); }));
    EXPECT_EQ(sheet_.result(), PropertySheet::ID_WIZFINISH);
    EXPECT_EQ(events_, (Events{"init 640", "active 640", "finish 640", "finish 640"}));
}

TEST_F(Sheet, CancelEndsAWizardWithIdCancel)
{
    add(640);
    sheet_.setWizardMode(true);
    sheet_.show();
    click(qtmfc::IDCANCEL);
    EXPECT_FALSE(sheet_.isVisible());
    EXPECT_EQ(sheet_.result(), qtmfc::IDCANCEL);
}

// Tab mode: every page that was shown applies; one refusing keeps the sheet open.
TEST_F(Sheet, TabModeAppliesTheShownPagesAndARefusalKeepsItOpen)
{
    ScriptedPage* first = add(101);
    add(102);
    add(103);
    sheet_.show();
    auto* tabs = sheet_.findChild<QTabWidget*>();
    ASSERT_NE(tabs, nullptr);
    EXPECT_FALSE(button(PropertySheet::ID_WIZNEXT)->isVisible());
    EXPECT_FALSE(button(PropertySheet::ID_APPLY_NOW)->isEnabled());
    tabs->setCurrentIndex(1);
    EXPECT_EQ(activeId(), 102);
    first->setModified(true);
    EXPECT_TRUE(button(PropertySheet::ID_APPLY_NOW)->isEnabled());

    first->applyAnswer = false;
    click(qtmfc::IDOK);
    EXPECT_TRUE(sheet_.isVisible());
    first->applyAnswer = true;
    click(PropertySheet::ID_APPLY_NOW);
    EXPECT_FALSE(button(PropertySheet::ID_APPLY_NOW)->isEnabled());
    EXPECT_TRUE(sheet_.isVisible());
    sheet_.pressButton(PropertySheet::PSBTN_OK);
    ASSERT_TRUE(vltest::waitUntil([&] { return !sheet_.isVisible(); }));
    EXPECT_EQ(sheet_.result(), qtmfc::IDOK);
    EXPECT_EQ(events_, (Events{"init 101", "active 101", "init 102", "active 102", "apply 101", "apply 101",
                               "apply 102", "apply 101", "apply 102"}));
}

} // namespace

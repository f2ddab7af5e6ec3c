// The options pane of a mailing window on the real service: what it shows for a draft,
// a submitted and a locked mailing, the extracted fields of the current letter, what it
// stores into the mailing and how it checks its entries.
#include "preview/mailings/tests/PackDocWorld.h"

#include "preview/config/controls/ComboAutoSel.h"
#include "preview/shell/controls/CEditValid.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/controls/EditFieldsDlg.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "tests/support/svcstub/TestWait.h"
#include "servicelib/cfg/ExtractField.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QDialog>
#include <QToolButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <gtest/gtest.h>

#include <algorithm>

namespace packtest {
namespace {

QStringList items(const QComboBox* combo)
{
    QStringList list;
    for (int i = 0; i < combo->count(); ++i)
        list << combo->itemText(i);
    return list;
}

class PackOptsPane : public PackDocTestBase {
protected:
    // Opens a stored mailing and waits until the pane has its profiles (when it asks).
    CPackOptsPane& openPane(const MailingSpec& spec)
    {
        doc = open(World::inst().store(spec));
        EXPECT_TRUE(doc && doc->job());
        pane = frameOf(*doc)->optsPane();
        // Only mailings with a status of 100 or more are waited for. A submitted one with status 3
        // does not ask the service, so waiting for its departments could run into the timeout.
        if (spec.status >= 100) {
            EXPECT_TRUE(vltest::waitUntil([&] { return profiles()->count() > 0 && departments()->count() > 0; }));
        }
        return *pane;
    }
    // Finds a control of the pane by its object name. The expectation does not stop the test, so a
    // wrong name is reported and null still goes back to the caller.
    template <class W>
    W* child(const char* name) const
    {
        W* found = pane->findChild<W*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    QComboBox* profiles() const { return child<QComboBox>("combo1234"); }
    QComboBox* departments() const { return child<QComboBox>("combo1376"); }
    QLineEdit* email() const { return child<QLineEdit>("edit1375"); }
    QCheckBox* priority() const { return child<QCheckBox>("check1273"); }
    QComboBox* fields() const { return child<QComboBox>("combo1335"); }
    QPlainTextEdit* value() const { return child<QPlainTextEdit>("edit1003"); }
    // Makes letter i current and has the pane follow it, as the letters list does.
    void selectLetter(int i)
    {
        // The fixture's first view must be the LettersView; its current index is what the pane
        // reads when it is told to show the fields.
        dynamic_cast<LettersView*>(doc->views().front())->current = i;
        pane->showFields(doc, true, true);
    }
    // The user typed into the value box and left it.
    void editValue(const QString& text)
    {
        // Setting the text alone does not stand for an edit: the pane takes the value when the box
        // loses the focus. sendEvent delivers at once, so the result can be checked right after
        // the call.
        value()->setPlainText(text);
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(value(), &out);
    }

    // Both point to the mailing opened last, and the control getters search that pane. A test that
    // needs an earlier pane must keep its own pointer.
    CPackMFCDoc* doc = nullptr;
    CPackOptsPane* pane = nullptr;
};

TEST_F(PackOptsPane, ADraftShowsTheServicesProfilesAndDepartments)
{
    MailingSpec spec;
    spec.profile = "Standard";
    openPane(spec);
    EXPECT_TRUE(pane->isEnabled());
    EXPECT_EQ(items(profiles()), (QStringList{"Express", "Standard"}));
    EXPECT_EQ(profiles()->currentText(), QStringLiteral("Standard"));
    EXPECT_TRUE(profiles()->isEnabled());
    EXPECT_EQ(items(departments()), (QStringList{"Sales", "Support"}));
    EXPECT_TRUE(email()->isEnabled());
    EXPECT_EQ(email()->text(), QStringLiteral("ann@example.com"));
    // Filling the pane is no change of the mailing.
    EXPECT_FALSE(doc->isModified());
    EXPECT_TRUE(prompts->shown().empty());
}

TEST_F(PackOptsPane, ASubmittedMailingShowsItsOptionsDisabledWithoutAskingTheService)
{
    MailingSpec submitted;
    submitted.status = 3;
    submitted.folder = "submit";
    // The service offers only Express and Standard, so a list holding just Archive must come from
    // the mailing itself.
    submitted.profile = "Archive";
    openPane(submitted);
    // Kept because the second openPane below points pane at the draft.
    CPackOptsPane* submittedPane = pane;
    EXPECT_EQ(items(profiles()), QStringList{"Archive"});
    EXPECT_FALSE(profiles()->isEnabled());
    EXPECT_FALSE(email()->isEnabled());
    EXPECT_FALSE(child<QComboBox>("combo1140")->isEnabled());
    EXPECT_FALSE(child<CEditValid>("edit1229")->isEnabled());

    // A draft's pane asks and is answered; the submitted one's list stays as it was.
    openPane(MailingSpec{});
    EXPECT_EQ(items(profiles()), (QStringList{"Express", "Standard"}));
    // Looked up through the kept pointer, since profiles() now finds the draft's list. By this
    // time the service has answered the draft, so an answer that reached the wrong pane would show
    // here.
    EXPECT_EQ(items(submittedPane->findChild<QComboBox*>(QStringLiteral("combo1234"))), QStringList{"Archive"});
    EXPECT_TRUE(prompts->shown().empty());
}

TEST_F(PackOptsPane, ALockedOrFixedOptionIsShownAndNeverStored)
{
    MailingSpec locked;
    locked.lockPackUI = true;
    openPane(locked);
    EXPECT_FALSE(email()->isEnabled());
    EXPECT_FALSE(profiles()->isEnabled());
    // Also once the departments came in, which enable their own controls.
    EXPECT_FALSE(departments()->isEnabled());
    // Setting the text from code works on a disabled box too, so this checks that storeEntries
    // itself leaves a locked option alone.
    email()->setText(QStringLiteral("changed@example.com"));
    pane->storeEntries();
    EXPECT_EQ(doc->job()->opts.userEmail, "ann@example.com");
    doc->discardChanges();

    // Each row gives the stored priority, how the box must look, the tick the test then sets and
    // the priority after storing. Priorities 3 and 4 are fixed: the box is disabled and the number
    // stays whatever the tick. Priorities 1 and 2 follow the box: 2 shows unticked and becomes 1
    // when ticked, and 1 becomes 2 when the tick is removed.
    struct Case {
        int stored;
        bool checked, enabled;
        bool tick;
        int after;
    } const cases[] = {
        {3, true, false, false, 3},
        {4, false, false, true, 4},
        {2, false, true, true, 1},
        {1, true, true, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        MailingSpec spec;
        spec.priority = c.stored;
        openPane(spec);
        EXPECT_TRUE(priority()->isVisibleTo(pane));
        EXPECT_EQ(priority()->isChecked(), c.checked);
        EXPECT_EQ(priority()->isEnabled(), c.enabled);
        // The tick is always set to the opposite of what was shown, so a fixed priority that was
        // stored by mistake would change its number.
        priority()->setChecked(c.tick);
        pane->storeEntries();
        EXPECT_EQ(doc->job()->opts.priority, c.after);
    }
    MailingSpec none;
    // Priority 0 hides the box altogether. isVisibleTo asks about the box relative to the pane, so
    // the answer does not depend on the window being on screen.
    none.priority = 0;
    openPane(none);
    EXPECT_FALSE(priority()->isVisibleTo(pane));
}

TEST_F(PackOptsPane, TheCurrentLettersFieldsAreListedAndEdited)
{
    openPane(MailingSpec{});
    selectLetter(1);
    // The last entry is no field but the command that opens the fields dialog.
    EXPECT_EQ(items(fields()), (QStringList{"Postal", "Pages", CPackOptsPane::EDIT_FIELDS_ENTRY}));
    EXPECT_EQ(value()->toPlainText(), QStringLiteral("Addressee 2\nStreet\nTown"));
    EXPECT_FALSE(value()->isReadOnly());

    // The same text again is no edit.
    editValue(value()->toPlainText());
    EXPECT_FALSE(doc->isModified());
    editValue(QStringLiteral("Addressee Two\nStreet\nTown"));
    EXPECT_TRUE(doc->isModified());
    // The fields are keyed by priority, so begin() is the field listed first, here Postal.
    EXPECT_EQ(doc->job()->letter(1)->fields.begin()->second.strVal(), "Addressee Two\nStreet\nTown");
    // The edited value is validated against the preset's field of that name; this
    // mailing's preset defines none, so the value is refused and the letter marked.
    EXPECT_EQ(items(fields()).front(), QStringLiteral("!*Postal"));
    EXPECT_FALSE(doc->job()->letter(1)->fieldsValid);

    // An invalid field is marked, and so is the letter.
    CVLLetter& letter = *doc->job()->letter(2);
    // This changes the letter behind the pane's back, so the letter has to be selected afterwards
    // for the list to show the mark. The entry has no star this time, because the value was not
    // edited.
    letter.fields.begin()->second.setInvalid();
    selectLetter(2);
    EXPECT_EQ(items(fields()).front(), QStringLiteral("!Postal"));
    EXPECT_FALSE(CPackOptsPane::fieldsValid(letter));
    EXPECT_TRUE(CPackOptsPane::fieldsValid(*doc->job()->letter(0)));

    // No letter: no fields.
    selectLetter(-1);
    // With index -1 both boxes are hidden, not just emptied.
    EXPECT_FALSE(fields()->isVisibleTo(pane));
    EXPECT_FALSE(value()->isVisibleTo(pane));
    doc->discardChanges();
}

TEST_F(PackOptsPane, TheDefaultPostalFieldAloneShowsWithoutAList)
{
    AppSettings readOnly;
    readOnly.editFields = false;
    // The settings are put in place before the window opens, so that the pane is built with field
    // editing turned off.
    useApp(readOnly);
    openPane(MailingSpec{});
    CVLLetter& letter = *doc->job()->letter(0);
    // The stored fields are replaced by a single default postal field, the one case in which the
    // value box appears without the list above it.
    letter.fields.clear();
    Cfg::ExtractedField postal(Cfg::ExtractField::DefPostal().name(), json::Value("Ann\nRoad 1"), 10, true,
                               Cfg::IGNORE_ON_GROUP_COMPARE, false, false, false, Cfg::ExtractedField::VALID);
    letter.fields.emplace(postal.priority(), postal);
    selectLetter(0);
    EXPECT_FALSE(fields()->isVisibleTo(pane));
    EXPECT_TRUE(value()->isVisibleTo(pane));
    EXPECT_TRUE(value()->isReadOnly());
    EXPECT_EQ(value()->toPlainText(), QStringLiteral("Ann\nRoad 1"));
    // Every field deleted: "<Empty>".
    letter.fields.begin()->second.setDeleted();
    // Selecting the same letter again makes the pane reread the field, which still exists in the
    // letter but is marked deleted.
    selectLetter(0);
    EXPECT_EQ(value()->toPlainText(), QString::fromLatin1(CPackOptsPane::EMPTY_VALUE));
}

// One row of the entry check: the settings, the entries and the expected outcome. When caption is
// null no box may appear, and text and focus are not looked at.
struct EntryCase {
    const char* what;
    AppSettings app;
    std::string email;
    std::string department;
    std::string profile;
    std::string po;
    // 0 reads the entries without refusing them, 1 checks them for an estimate and 2 for a
    // submission.
    int mode;
    const char* caption; // null: accepted
    const char* text;
    const char* focus;
};

TEST_F(PackOptsPane, EntriesAreCheckedByMode)
{
    AppSettings enforceDep;
    enforceDep.enforceDep = true;
    AppSettings enforceProfile;
    enforceProfile.enforceProfile = true;
    AppSettings enforcePo;
    enforcePo.enforcePo = true;
    AppSettings alias;
    alias.depAlias = "Cost centre|Four digits";
    // The rows work in pairs. "a.b@c" passes in mode 0 but not in mode 1, because its only dot
    // stands before the at, while "a@.b" has one after it and passes. "Nobody" is refused only
    // when profiles are enforced, and an empty order only when orders are enforced and the mode is
    // 2. The alias row expects the whole alias, bar included, in both caption and text.
    const EntryCase cases[] = {
        {"mode 0 reads only", {}, "a.b@c", "", "", "", 0, nullptr, nullptr, nullptr},
        {"no dot after the at", {}, "a.b@c", "Sales", "Standard", "", 1, "Invalid Email",
         "Please enter valid email address", "edit1375"},
        {"a dot right after the at", {}, "a@.b", "Sales", "Standard", "", 1, nullptr, nullptr, nullptr},
        {"no department chosen", enforceDep, "ann@example.com", "", "Standard", "", 1, "Invalid department",
         "Please enter valid department", "combo1376"},
        {"the alias names the department", alias, "ann@example.com", "", "Standard", "", 2,
         "Invalid Cost centre|Four digits", "Please enter valid Cost centre|Four digits", "combo1376"},
        {"a missing profile", enforceProfile, "ann@example.com", "Sales", "Nobody", "", 1, "Invalid Profile",
         "Please select a profile", "combo1234"},
        {"a missing profile not enforced", {}, "ann@example.com", "Sales", "Nobody", "", 2, nullptr, nullptr, nullptr},
        {"an empty order for an estimate", enforcePo, "ann@example.com", "Sales", "Standard", "", 1, nullptr,
         nullptr, nullptr},
        {"an empty order for a submission", enforcePo, "ann@example.com", "Sales", "Standard", "", 2,
         "Invalid Purchase Order", "Please enter valid purchase order", "edit1297"},
        {"an order for a submission", enforcePo, "ann@example.com", "Sales", "Standard", "PO-9", 2, nullptr, nullptr,
         nullptr},
    };
    for (const EntryCase& c : cases) {
        SCOPED_TRACE(c.what);
        useApp(c.app);
        MailingSpec spec;
        spec.email = c.email;
        spec.profile = c.profile;
        std::unique_ptr<CVLJob> job = makeMailing(spec);
        // The department is set on the job itself, so the mailing is built first and then stored
        // as a job instead of from the spec.
        job->SetDepartment(c.department);
        doc = open(World::inst().store(*job));
        ASSERT_TRUE(doc && doc->job());
        pane = frameOf(*doc)->optsPane();
        // Both lists must have arrived before the check, or a profile such as Standard could not
        // be told from a missing one.
        ASSERT_TRUE(vltest::waitUntil([&] { return profiles()->count() > 0 && departments()->count() > 0; }));
        child<QLineEdit>("edit1297")->setText(QString::fromStdString(c.po));
        // The boxes of earlier rows stay in the list, so each row counts from here.
        const std::size_t before = prompts->shown().size();
        const bool accepted = pane->validateEntries(c.mode);
        EXPECT_EQ(accepted, c.caption == nullptr);
        if (c.caption) {
            ASSERT_EQ(prompts->shown().size(), before + 1);
            EXPECT_EQ(prompts->shown().back().caption.toStdString(), c.caption);
            EXPECT_EQ(prompts->shown().back().text.toStdString(), c.text);
            // The window's own focus widget is asked because it is known even when the window is
            // not the active one.
            ASSERT_TRUE(pane->window()->focusWidget());
            EXPECT_EQ(pane->window()->focusWidget()->objectName().toStdString(), c.focus);
        } else {
            EXPECT_EQ(prompts->shown().size(), before);
        }
        // Changes are dropped first so that the frame closes on an unmodified mailing, and pending
        // events are worked off before the next row opens its window.
        doc->discardChanges();
        app->docManager().frameOf(*doc)->closeFrame();
        vltest::drainEvents();
    }
}

TEST_F(PackOptsPane, TheDepartmentAliasGivesLabelAndTooltip)
{
    AppSettings alias;
    // The alias carries two parts split at the bar: the label before it and the tooltip after it.
    alias.depAlias = "Cost centre|Four digits";
    useApp(alias);
    openPane(MailingSpec{});
    // The pane of a window made after the alias arrived.
    EXPECT_EQ(child<QLabel>("label1232")->text(), QStringLiteral("Cost centre"));
    EXPECT_EQ(child<QLabel>("label1232")->toolTip(), QStringLiteral("Four digits"));
    EXPECT_EQ(departments()->toolTip(), QStringLiteral("Four digits"));
}


TEST_F(PackOptsPane, UserActionsMarkTheMailingChangedAndReachTheDocument)
{
    openPane(MailingSpec{});
    auto* letters = dynamic_cast<LettersView*>(doc->views().front());
    // The colour model goes into the mailing at once, and the views show it.
    auto* colour = child<QComboBox>("combo1140");
    // Setting the index from code does not emit activated, which Qt keeps for a choice by the
    // user, so the signal is sent by hand.
    colour->setCurrentIndex(2);
    emit colour->activated(2);
    EXPECT_TRUE(doc->isModified());
    EXPECT_EQ(doc->job()->packPreset.colorModel(), Cfg::PACK_COLOR_FIRST_PAGE);
    ASSERT_FALSE(letters->hints.empty());
    EXPECT_EQ(letters->hints.back(), CPackMFCDoc::HINT_COLOURS);
    // Clears the changed mark, so that each following check sees only the mark set by its own
    // action.
    doc->discardChanges();

    // Any other option only marks the mailing changed.
    child<QCheckBox>("check268")->click();
    EXPECT_TRUE(doc->isModified());
    doc->discardChanges();
    // Here the change of index is enough to mark the mailing; no activated signal is sent.
    departments()->setCurrentIndex(1);
    EXPECT_TRUE(doc->isModified());
    doc->discardChanges();

    // Back and Submit run the document's commands.
    std::vector<int> run;
    doc->addCommandHandler(CPackOptsPane::ID_BACK, [&] { run.push_back(CPackOptsPane::ID_BACK); });
    doc->addCommandHandler(CPackOptsPane::ID_SUBMIT, [&] { run.push_back(CPackOptsPane::ID_SUBMIT); });
    child<QToolButton>("button241")->click();
    child<QToolButton>("button230")->click();
    EXPECT_EQ(run, (std::vector<int>{CPackOptsPane::ID_BACK, CPackOptsPane::ID_SUBMIT}));
}

TEST_F(PackOptsPane, EditFieldsReplacesTheLettersFieldsOnOk)
{
    openPane(MailingSpec{});
    selectLetter(0);
    auto* letters = dynamic_cast<LettersView*>(doc->views().front());
    // Selecting the letter may already have left hints, and the check below must see one sent by
    // the dialog.
    letters->hints.clear();
    vltest::LogTail log;
    // The dialog deletes the selected field and is closed with OK.
    const auto edited = vltest::whenModal([](QWidget& dialog) {
        if (auto* toggle = dialog.findChild<QAbstractButton*>(QString::number(EditFieldsDlg::ID_TOGGLE)))
            toggle->click();
        dialog.findChild<QAbstractButton*>(QString::number(qtmfc::IDOK))->click();
    });
    const int last = fields()->count() - 1;
    fields()->setCurrentIndex(last);
    emit fields()->activated(last);
    ASSERT_TRUE(*edited);
    EXPECT_TRUE(doc->isModified());
    EXPECT_EQ(items(fields()), (QStringList{"Pages", CPackOptsPane::EDIT_FIELDS_ENTRY}));
    // The deleted field leaves the list but stays in the letter, marked as deleted.
    EXPECT_EQ(doc->job()->letter(0)->fields.begin()->second.valueType(), Cfg::ExtractedField::DELETED);
    ASSERT_FALSE(letters->hints.empty());
    EXPECT_EQ(letters->hints.back(), CPackMFCDoc::HINT_FIELDS);
    EXPECT_TRUE(log.contains("Edit fields dialog closed with \"OK\". Pack marked as changed"));

    // Cancel changes nothing and selects the first field again.
    doc->discardChanges();
    const auto cancelled = vltest::whenModal([](QWidget& dialog) { static_cast<QDialog&>(dialog).reject(); });
    // The edit entry is chosen again; after Cancel the selection must not stay on it, since it is
    // a command and not a field.
    fields()->setCurrentIndex(fields()->count() - 1);
    emit fields()->activated(fields()->count() - 1);
    ASSERT_TRUE(*cancelled);
    EXPECT_FALSE(doc->isModified());
    EXPECT_EQ(fields()->currentIndex(), 0);
}

TEST_F(PackOptsPane, AFailedProfilesRequestIsToldAndKeepsTheList)
{
    // The service is not where the client file says.
    procstest::writeClientFile(R"({"vlsvc_host": "127.0.0.1:9", "timeouts": {"connect": 2, "default": 3}})");
    // The proxies are set up again after the new client file is written and before the window
    // opens, so the pane's request goes to the wrong address.
    Proxies::inst().init(NODE, "ann");
    useApp(settings);
    // openPane is not used here, because it waits for lists that are not going to be filled.
    doc = open(World::inst().store(MailingSpec{}));
    ASSERT_TRUE(doc && doc->job());
    pane = frameOf(*doc)->optsPane();
    const QString expected = QStringLiteral("Failed to get user configuration from Vellomar Service.\n\n");
    ASSERT_TRUE(vltest::waitUntil([&] {
        // Any box may be the expected one, and only its beginning is compared, since the reason
        // for the failure follows the blank line.
        return std::any_of(prompts->shown().begin(), prompts->shown().end(),
                           [&](const qtmfc::Prompt& p) { return p.text.startsWith(expected); });
    }));
    // The failed request leaves the list as it was, which for a new pane means empty, and does not
    // count as a change of the mailing.
    EXPECT_EQ(profiles()->count(), 0);
    EXPECT_FALSE(doc->isModified());
}

} // namespace
} // namespace packtest

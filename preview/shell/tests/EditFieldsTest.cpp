// The extracted-fields editor of one letter, on a letter of the shared fixtures and the
// fields of a small document preset.
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/StringConv.h"
#include "preview/shell/controls/EditFieldsDlg.h"
#include "preview/shell/tests/FixtureJob.h"

#include "outside/libVLMeta/model/CVLLetter.h"
#include "tests/support/gui/GuiWait.h"

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The five fields the editor can know about. The letter lacks "email" and "Reference", so these
// two are what the add list offers. The patterns decide validity: Postal's ".+" refuses an empty
// text and its "(?s)" lets the dot take line breaks, while Notes' ".*" accepts even an empty text.
Cfg::ExtractZones presetZones()
{
    using json::Object;
    Cfg::ExtractZone::Fields address{
        Cfg::ExtractField(Object{{"name", "Postal"}, {"value_match", "(?s).+"}}),
        Cfg::ExtractField(Object{{"name", "email"}, {"priority", 2}, {"value_match", R"(\S+@\S+\.\S+)"},
                                 {"send_to_server", true}}),
    };
    Cfg::ExtractZone::Fields body{
        Cfg::ExtractField(Object{{"name", "Pages"}, {"value_type", 1}}),
        Cfg::ExtractField(Object{{"name", "Reference"}, {"value_match", R"([A-Z]{2}\d+)"}}),
        Cfg::ExtractField(Object{{"name", "Notes"}, {"value_match", "(?s).*"}}),
    };
    return Cfg::ExtractZones{Cfg::ExtractZone("_Address", address), Cfg::ExtractZone("Body", body)};
}

// Drives the dialog through its controls without showing it. Members are destroyed in reverse
// order, so the dialog goes before the fields and zones it was given pointers to, and the
// application object goes last.
class EditFields : public ::testing::Test {
protected:
    void SetUp() override
    {
        job = pvtest::fixtureJob("extracted-3-letters.json");
        fields = job->letter(0)->fields;
        // A value captured with Windows line breaks.
        Cfg::ExtractedField notes("Notes", json::Value("first line\r\nsecond line"), 0, false,
                                  Cfg::IGNORE_ON_GROUP_COMPARE, false, false, false, Cfg::ExtractedField::VALID);
        // The key is the priority. Larger ones come first in the editor's list, so Notes with 0
        // ends up behind the letter's own fields.
        fields.emplace(0, notes);
        // Copied after Notes was added, so that a cancelled dialog can be compared with exactly
        // what it was given.
        original = fields;
        dialog = std::make_unique<EditFieldsDlg>(nullptr, &fields, &zones);
        dialog->initDialog();
    }

    // Controls are found by object name, which is the decimal text of their id.
    template <class W>
    W* ctl(int id) const
    {
        W* widget = dialog->findChild<W*>(QString::number(id));
        EXPECT_NE(widget, nullptr) << id;
        return widget;
    }
    QComboBox* names() const { return ctl<QComboBox>(EditFieldsDlg::ID_NAME); }
    QPlainTextEdit* value() const { return ctl<QPlainTextEdit>(EditFieldsDlg::ID_VALUE); }
    QPlainTextEdit* extracted() const { return ctl<QPlainTextEdit>(EditFieldsDlg::ID_EXTRACTED); }
    QPushButton* toggle() const { return ctl<QPushButton>(EditFieldsDlg::ID_TOGGLE); }
    QPushButton* restore() const { return ctl<QPushButton>(EditFieldsDlg::ID_RESTORE); }
    QComboBox* addNew() const { return ctl<QComboBox>(EditFieldsDlg::ID_ADD_NEW); }
    // Asks isHidden, not isVisible: a child of a dialog that was never shown is not visible in
    // either case, while isHidden still tells whether the label itself was hidden.
    bool invalidShown() const { return !ctl<QLabel>(EditFieldsDlg::ID_INVALID)->isHidden(); }
    QStringList items(QComboBox* combo) const
    {
        QStringList list;
        for (int i = 0; i < combo->count(); ++i)
            list << combo->itemText(i);
        return list;
    }
    // Changing the index makes the dialog load that field. An unknown name gives index -1, which
    // selects nothing.
    void selectField(const QString& name) { names()->setCurrentIndex(names()->findText(name)); }
    // Looks in the dialog's working copy, not in the fixture's fields, so edits can be checked
    // before OK. It throws on an unknown name because there is no field to return a reference to.
    const Cfg::ExtractedField& edited(const std::string& name) const
    {
        for (const auto& [priority, field] : dialog->editedFields())
            if (field.name() == name)
                return field;
        throw std::runtime_error("no field " + name);
    }

    qtmfc::AppBase app;
    std::unique_ptr<CVLJob> job;
    Cfg::ExtractZones zones = presetZones();
    Cfg::ExtractedFields fields;
    Cfg::ExtractedFields original;
    std::unique_ptr<EditFieldsDlg> dialog;
};

TEST_F(EditFields, OpensOnTheFirstFieldWithItsValueAndExtractedValue)
{
    EXPECT_EQ(items(names()), (QStringList{"Postal", "Pages", "Notes"}));
    EXPECT_EQ(names()->currentIndex(), 0);
    EXPECT_EQ(value()->toPlainText(), QStringLiteral("Ann Smith\n1 High St\nTown 2000"));
    EXPECT_EQ(extracted()->toPlainText(), value()->toPlainText());
    EXPECT_TRUE(extracted()->isReadOnly());
    EXPECT_FALSE(value()->isReadOnly());
    EXPECT_EQ(toggle()->text(), QStringLiteral("Delete Field"));
    EXPECT_FALSE(restore()->isEnabled()) << "never edited";
    EXPECT_FALSE(invalidShown());
}

TEST_F(EditFields, WindowsLineBreaksShowAsLinesAndAreNoEdit)
{
    selectField("Notes");
    EXPECT_EQ(value()->toPlainText(), QStringLiteral("first line\nsecond line"));
    // The pair "\r\n" has to count as one break: two blocks, not three.
    EXPECT_EQ(value()->document()->blockCount(), 2);
    // Leaving the edit untouched changes nothing.
    value()->setFocus();
    toggle()->setFocus();
    EXPECT_FALSE(restore()->isEnabled());
    // The edit control returns "\n" where the stored value has "\r\n", so a plain comparison of
    // the two texts would wrongly mark the field as edited.
    EXPECT_FALSE(edited("Notes").edited());
}

TEST_F(EditFields, EditingValidatesAndEnablesRestore)
{
    struct Case {
        const char* field;
        QString text;
        bool invalid;
    };
    // The cases share one dialog, so edits pile up: Pages goes from "3" to "three", and Postal
    // ends empty and invalid, which is the state the restore below starts from.
    for (const Case& c : {Case{"Pages", QStringLiteral("3"), false}, Case{"Pages", QStringLiteral("three"), true},
                          Case{"Postal", QStringLiteral("Bob\n2 Low Rd"), false},
                          Case{"Postal", QString(), true}}) {
        selectField(c.field);
        value()->setPlainText(c.text);
        EXPECT_EQ(invalidShown(), c.invalid) << c.field << " " << c.text.toStdString();
        EXPECT_TRUE(restore()->isEnabled()) << c.field;
        EXPECT_EQ(edited(c.field).isValid(), !c.invalid) << c.field;
    }
    // Restore goes back to the extracted value, validated, and is disabled again.
    selectField("Postal");
    restore()->click();
    EXPECT_EQ(value()->toPlainText(), QStringLiteral("Ann Smith\n1 High St\nTown 2000"));
    EXPECT_FALSE(restore()->isEnabled());
    EXPECT_FALSE(invalidShown());
    EXPECT_FALSE(edited("Postal").edited());
    EXPECT_TRUE(edited("Postal").isValid());
}

TEST_F(EditFields, DeletingAndUndeletingKeepsTheEdit)
{
    // No field is selected first, since the dialog opens on Postal.
    value()->setPlainText(QStringLiteral("Ann Smith\n9 New St"));
    ASSERT_TRUE(restore()->isEnabled());
    toggle()->click();
    EXPECT_EQ(toggle()->text(), QStringLiteral("Undelete Field"));
    EXPECT_TRUE(value()->isReadOnly());
    EXPECT_FALSE(restore()->isEnabled());
    // A deleted field has no value to judge, so the invalid mark stays off.
    EXPECT_FALSE(invalidShown());
    EXPECT_EQ(edited("Postal").valueType(), Cfg::ExtractedField::DELETED);

    toggle()->click();
    EXPECT_EQ(toggle()->text(), QStringLiteral("Delete Field"));
    EXPECT_FALSE(value()->isReadOnly());
    // Undeleting brings back the edited text, not the extracted one, so Restore is enabled again.
    EXPECT_EQ(value()->toPlainText(), QStringLiteral("Ann Smith\n9 New St"));
    EXPECT_EQ(extracted()->toPlainText(), QStringLiteral("Ann Smith\n1 High St\nTown 2000"));
    EXPECT_TRUE(restore()->isEnabled());
    EXPECT_TRUE(edited("Postal").isValid());
    EXPECT_TRUE(edited("Postal").edited());
}

TEST_F(EditFields, UndeletingANumberThatWasNeverEditedKeepsItValid)
{
    selectField("Pages");
    toggle()->click();
    toggle()->click();
    // The value must still be the number 1. Taking it back from the text in the control could turn
    // it into a string or count as an edit.
    EXPECT_EQ(edited("Pages").rawValue().asInt(), 1);
    EXPECT_TRUE(edited("Pages").isValid());
    EXPECT_FALSE(restore()->isEnabled());
}

TEST_F(EditFields, AddNewOffersMissingFieldsAndInsertsInPriorityOrder)
{
    EXPECT_EQ(items(addNew()), (QStringList{"email", "Reference"}));
    EXPECT_EQ(addNew()->currentIndex(), -1);
    EXPECT_TRUE(addNew()->isEnabled());

    addNew()->setCurrentIndex(0);
    // Qt sends activated only when the user picks an item, not on setCurrentIndex, so the test
    // emits it itself.
    emit addNew()->activated(0);
    // Priority 2 puts email between Postal and Pages instead of at the end, and the new field
    // becomes the current one.
    EXPECT_EQ(items(names()), (QStringList{"Postal", "email", "Pages", "Notes"}));
    EXPECT_EQ(names()->currentIndex(), 1);
    EXPECT_EQ(value()->toPlainText(), QString());
    EXPECT_TRUE(invalidShown()) << "an empty address is not valid";
    // An added field counts as edited at once, even while it is still empty.
    EXPECT_TRUE(edited("email").edited());
    EXPECT_TRUE(edited("email").sendToServer());
    EXPECT_EQ(edited("email").priority(), 2);
    EXPECT_EQ(items(addNew()), (QStringList{"Reference"}));

    // The add list was refilled without email, so index 0 now means Reference.
    emit addNew()->activated(0);
    EXPECT_EQ(items(names()), (QStringList{"Postal", "email", "Pages", "Notes", "Reference"}));
    EXPECT_EQ(names()->currentIndex(), 4);
    value()->setPlainText(QStringLiteral("AB12"));
    EXPECT_FALSE(invalidShown());
    EXPECT_FALSE(addNew()->isEnabled()) << "nothing left to add";
}

TEST_F(EditFields, OkHandsTheCopyBackAndCancelLeavesTheFields)
{
    for (const int button : {qtmfc::IDCANCEL, qtmfc::IDOK}) {
        fields = original;
        EditFieldsDlg dlg(nullptr, &fields, &zones);
        // Prepared before doModal, which does not return until the dialog is closed. The callback
        // types a new value and then presses the button under test.
        auto ran = vltest::whenModal([button](QWidget& w) {
            w.findChild<QPlainTextEdit*>(QString::number(EditFieldsDlg::ID_VALUE))->setPlainText(QStringLiteral("Zed"));
            w.findChild<QPushButton*>(QString::number(button))->click();
        });
        EXPECT_EQ(dlg.doModal(), button);
        // Without this check, a dialog that closed by itself could pass the cancel case.
        ASSERT_TRUE(*ran);
        // Fetched only after the dialog has ended, because OK writes the edited copy back into
        // fields. Postal is the first entry.
        const Cfg::ExtractedField& postal = fields.begin()->second;
        if (button == qtmfc::IDOK) {
            EXPECT_EQ(postal.rawValue().asString(), "Zed");
            EXPECT_TRUE(postal.edited());
        } else {
            // Comparing the serialized form covers the whole list, not just the field that was
            // typed into.
            EXPECT_EQ(fields.serialize(), original.serialize());
        }
    }
}

} // namespace

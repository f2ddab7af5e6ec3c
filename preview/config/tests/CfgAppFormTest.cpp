// The Application form on a small tree (acme, the unit sales and its users ann and jo):
// the database entries, Disable Registration, the two dialog buttons, the description,
// the notes, the letter deviation pair and a node that holds only its own account.
#include "preview/config/dialogs/CfgRectDlg.h"
#include "preview/config/dialogs/CfgShowUIDlg.h"
#include "preview/config/forms/CfgAppForm.h"
#include "preview/config/tests/CfgLoadSupport.h"
#include "preview/config/tests/CfgTreeFixture.h"
#include "preview/config/tests/RunningUser.h"

#include "shared/foundation/JsonStream.h"
#include "tests/support/gui/GuiWait.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using cfgtreetest::addChild;
using cfgtreetest::loadPart;
using Idx = Cfg::AppFieldIdxs;

constexpr std::uint16_t kServicePort = 45991; // named in the entry only: nothing connects

// The part's own fields as JSON text. The tests below rely on inherited fields being absent from
// it, as when they look for "descr" or "deviation" and expect nothing.
std::string own(const Cfg::App& part) { return cfgtreetest::ownJson(part); }

// setCurrentIndex does not emit activated, and a ValueUICombo counts only activated as a user's
// choice, so the signal is emitted by hand after the index is set.
void choose(QComboBox& combo, int index)
{
    combo.setCurrentIndex(index);
    emit combo.activated(index);
}
// Looks the entry up by its whole text. When it is missing, the assertion leaves this helper
// before anything is chosen.
void chooseText(QComboBox& combo, const QString& text)
{
    const int at = combo.findText(text);
    ASSERT_GE(at, 0) << text.toStdString();
    choose(combo, at);
}
// Real key presses are needed: QLineEdit emits textEdited for typing but not for setText, and the
// combo marks itself changed on textEdited. Selecting everything first makes the first key replace
// the old text.
void type(CfgUI::ValueUICombo& combo, const QString& text)
{
    combo.lineEdit()->selectAll();
    QTest::keyClicks(combo.lineEdit(), text);
}

// Each test gets a fresh tree of root, acme, sales, ann and jo and one form that is pointed at
// node after node. The values loaded at each level are chosen so that a test can tell from which
// level an inherited value came.
class AppForm : public cfgtreetest::LoaderTestBase {
protected:
    void SetUp() override
    {
        LoaderTestBase::SetUp();
        // The service host entry that the form offers is compared with serviceEntry(), which is
        // built from this same port.
        useService(kServicePort);
        // Neither acme nor sales sets these fields, so they reach ann from the root: resetting her
        // print area must give 1, 2, 3, 4.
        loadPart(*tree.root->app, R"({"show_ctrls": [255, 0], "print_area": {"left": 1, "top": 2, "right": 3,
                 "bottom": 4}, "letter_deviation": 2, "loose_letter_deviation": true})");
        // no_reg is what sales inherits, and acme-db is the host ann falls back to, since sales
        // names no host.
        loadPart(*tree.acme->app, R"({"descr": "Acme Ltd", "no_reg": true, "db_host": "acme-db"})");
        loadPart(*tree.sales->app, R"({"descr": "Sales unit", "db_name": "salesdb", "notes": "sales notes"})");
        // Empty strings here are own values, not missing ones: an empty db_name is the user node
        // name entry and an empty db_host the service host entry.
        loadPart(*tree.ann->app, R"({"db_name": "", "db_host": "", "notes": "ann's own", "show_ctrls": [1, 0],
                 "print_area": {"left": 9, "top": 9, "right": 9, "bottom": 9}})");
        jo = &addChild(*tree.sales, "u=jo/o=sales/a=acme");
        // The stored form of the parent node name entry is "*".
        loadPart(*jo->app, R"({"db_name": "*"})");
        form.resize(900, 420);
        // The form has to be shown, because isVisible() of a child is false as long as its window
        // is hidden.
        form.show();
    }
    void show(CfgPartInfNode& node) { form.setCfgInf(*node.app); }
    std::string serviceEntry() const { return "Use Service Host - 127.0.0.1:" + std::to_string(kServicePort); }

    cfgtreetest::RunningUser user;
    cfgtreetest::SalesTree tree;
    CfgPartInfNode* jo = nullptr;
    // Declared after the tree, so it is destroyed first, while the nodes it was last bound to
    // still exist.
    CfgAppForm form;
};

TEST_F(AppForm, DatabaseNameEntriesOfAUserAndOfAUnit)
{
    // jo stores "*" and ann an empty string, so both show an entry; sales has a plain name. For a
    // unit the two entries carry no node name.
    struct Case {
        CfgPartInfNode* node;
        const char* user;
        const char* parent;
        const char* shown;
    } const cases[] = {
        {jo, "Use User Node Name - jo", "Use Parent Node Name - sales", "Use Parent Node Name - sales"},
        {tree.ann, "Use User Node Name - ann", "Use Parent Node Name - sales", "Use User Node Name - ann"},
        {tree.sales, "Use User Node Name", "Use Parent Node Name", "salesdb"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        show(*c.node);
        const int user = form.dbName->findText(QString::fromLatin1(c.user));
        ASSERT_GE(user, 0);
        EXPECT_EQ(form.dbName->findText(QString::fromLatin1(c.parent)), user + 1);
        // The entry's data is -1, which keeps it apart from "Use Parent Node Value" with its -2.
        EXPECT_EQ(form.dbName->itemData(user).toInt(), -1);
        EXPECT_EQ(form.dbName->currentText().toStdString(), c.shown);
        // The part keeps its stored form while the list shows the entry.
        EXPECT_EQ(c.node->app->part->field<Idx::DB_NAME>().value.value.find("Use "), std::string::npos);
        // Filling the list and selecting an entry is the program's doing and must not count as an
        // edit.
        EXPECT_FALSE(form.hasChanges());
    }
    // Shown again, the entries are replaced, not piled up.
    show(*jo);
    // jo was already shown first in the loop, with two other nodes since. The entry must be at
    // index 0 again, and the count below must find it once.
    EXPECT_EQ(form.dbName->findText(QStringLiteral("Use User Node Name"), Qt::MatchStartsWith), 0);
    int entries = 0;
    for (int i = 0; i < form.dbName->count(); ++i)
        entries += form.dbName->itemText(i).startsWith(QStringLiteral("Use User Node Name"));
    EXPECT_EQ(entries, 1);
}

TEST_F(AppForm, DatabaseNameAndHostAsStored)
{
    // The expected values are pairs of value and inherited flag. An edit of one field must leave
    // the other as loaded: salesdb inherited from sales for the name, an own empty string for the
    // host.
    struct Case {
        const char* name;
        std::function<void(CfgAppForm&)> edit;
        Cfg::Value<std::string> dbName;
        Cfg::Value<std::string> dbHost;
        bool warned;
    };
    // In the typed colon case the text is c:\mail|db. The colon, the backslash and the bar each
    // become an underscore, which gives c__mail_db, and the user is told once. Choosing the
    // parent's host gives acme-db, from two levels up.
    const Case cases[] = {
        {"user entry", [](CfgAppForm& f) { chooseText(*f.dbName, f.userNameEntry()); }, {"", false}, {"", false}, false},
        {"parent entry", [](CfgAppForm& f) { chooseText(*f.dbName, f.parentNameEntry()); }, {"*", false}, {"", false},
         false},
        {"typed colon", [](CfgAppForm& f) { type(*f.dbName, QStringLiteral("c:\\mail|db")); }, {"c__mail_db", false},
         {"", false}, true},
        {"typed name", [](CfgAppForm& f) { type(*f.dbName, QStringLiteral("annsdb")); }, {"annsdb", false},
         {"", false}, false},
        {"service host chosen", [](CfgAppForm& f) { chooseText(*f.dbHost, f.serviceHostEntry()); }, {"salesdb", true},
         {"", false}, false},
        {"host typed", [](CfgAppForm& f) { type(*f.dbHost, QStringLiteral("db.example.com:4000")); }, {"salesdb", true},
         {"db.example.com:4000", false}, false},
        {"host back to the parent's", [](CfgAppForm& f) { choose(*f.dbHost, f.dbHost->findData(CfgUI::USE_PARENT_DATA)); },
         {"salesdb", true}, {"acme-db", true}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Puts ann back to the same start for each case, since the case before has written to her
        // part.
        loadPart(*tree.ann->app, R"({"db_host": ""})");
        show(*tree.ann);
        EXPECT_EQ(form.dbHost->currentText().toStdString(), serviceEntry());
        // Counted before the edit, so a message is caught whether the edit or the write raises it.
        const std::size_t boxes = prompts->shown().size();
        c.edit(form);
        EXPECT_TRUE(form.hasChanges());
        // The edit only marks the form changed; this call writes the controls to the part and must
        // leave the form without changes.
        form.updateInfImpl();
        const Cfg::App& part = *tree.ann->app->part;
        EXPECT_EQ(part.field<Idx::DB_NAME>().value, c.dbName);
        EXPECT_EQ(part.field<Idx::DB_HOST>().value, c.dbHost);
        ASSERT_EQ(prompts->shown().size(), boxes + (c.warned ? 1 : 0));
        if (c.warned) {
            EXPECT_EQ(prompts->shown().back().text.toStdString(), CfgAppForm::DB_NAME_FIXED);
        }
        EXPECT_FALSE(form.hasChanges());
    }
}

TEST_F(AppForm, DisableRegistration)
{
    // Index 0 is Default (inherited), 1 enables registration (no_reg false) and 2 disables it
    // (no_reg true). The stored pair is the value and its inherited flag.
    struct Case {
        const char* name;
        const char* own;
        int shown;
        int chosen;
        bool changed;
        Cfg::Value<bool> stored;
    } const cases[] = {
        {"own true to Default", R"({"no_reg": true})", 2, 0, true, {false, true}},
        {"own true kept", R"({"no_reg": true})", 2, 2, false, {true, false}},
        {"own true to enable", R"({"no_reg": true})", 2, 1, true, {false, false}},
        {"inherited to Default", R"({})", 0, 0, false, {true, true}},
        {"inherited to disable", R"({})", 0, 2, true, {true, false}},
        {"own false to disable", R"({"no_reg": false})", 1, 2, true, {true, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadPart(*tree.sales->app, c.own);
        show(*tree.sales);
        EXPECT_TRUE(form.noReg->isVisible());
        EXPECT_EQ(form.noReg->currentIndex(), c.shown);
        // activated is emitted even when the index stays the same, as in the "own true kept" case.
        // That case must still report no change, so the choice has to be compared with the stored
        // value.
        choose(*form.noReg, c.chosen);
        EXPECT_EQ(form.noRegChanged(), c.changed);
        EXPECT_EQ(form.hasChanges(), c.changed);
        form.updateInfImpl();
        // Inherited under acme's own true.
        EXPECT_EQ(tree.sales->app->part->field<Idx::NO_REG>().value.inherited, c.stored.inherited);
        // For an inherited result only the flag is checked; the value given in the table counts
        // for own results alone.
        if (!c.stored.inherited) {
            EXPECT_EQ(tree.sales->app->part->field<Idx::NO_REG>().value.value, c.stored.value);
        }
        EXPECT_NO_THROW(tree.sales->app->part->serialize());
    }
    // Never for a user, nor above the accounts; shown for the account itself.
    for (auto [node, shown] : {std::pair{tree.ann, false}, std::pair{tree.root.get(), false}, std::pair{tree.acme, true}}) {
        show(*node);
        EXPECT_EQ(form.noReg->isVisible(), shown) << node->id().str();
        EXPECT_EQ(form.noRegLabel->isVisible(), shown);
    }
}

TEST_F(AppForm, DescriptionAndNotes)
{
    // An account's description is disabled; an inherited one is shown empty.
    show(*tree.acme);
    EXPECT_FALSE(form.description->isEnabled());
    EXPECT_EQ(form.description->currentText(), QStringLiteral("Acme Ltd"));
    show(*tree.ann);
    EXPECT_TRUE(form.description->isEnabled());
    // ann has no description of her own and sales has "Sales unit"; the box stays empty instead of
    // showing the inherited text.
    EXPECT_EQ(form.description->currentText(), QString());
    EXPECT_EQ(form.notes->toPlainText(), QStringLiteral("ann's own"));

    // Notes emptied: inherited. Typing the same text back is no change.
    form.notes->clear();
    EXPECT_TRUE(form.notesChanged());
    form.notes->setPlainText(QStringLiteral("ann's own"));
    // The change is judged by comparing the text with the stored notes, so an edit that is undone
    // leaves nothing to write.
    EXPECT_FALSE(form.hasChanges());
    form.notes->clear();
    form.updateInfImpl();
    EXPECT_EQ(tree.ann->app->part->field<Idx::NOTES>().value.inherited, true);
    // Inherited notes are not filled in from above: sales has "sales notes", yet ann's read as
    // empty.
    EXPECT_EQ(tree.ann->app->part->notes(), "");
    // Inherited notes show empty; typed notes become own.
    show(*tree.ann);
    EXPECT_EQ(form.notes->toPlainText(), QString());
    QTest::keyClicks(form.notes, "call first");
    EXPECT_TRUE(form.hasChanges());
    form.updateInfImpl();
    EXPECT_EQ(tree.ann->app->part->field<Idx::NOTES>().value, (Cfg::Value<std::string>{"call first", false}));
    // Two writes have gone by with the description box empty and untouched, and neither may turn
    // it into an own, empty description.
    EXPECT_EQ(own(*tree.ann->app->part).find("descr"), std::string::npos);
}

TEST_F(AppForm, VisibilityAndPrintAreaApplyAtOnce)
{
    // act runs inside the open dialog and has to close it, or the click that opened it would not
    // return. changed tells whether the part must differ afterwards.
    struct Case {
        const char* name;
        bool visibility;
        std::function<void(QWidget&)> act;
        bool changed;
    };
    const Case cases[] = {
        {"Use Parent Values", true,
         [](QWidget& d) { d.findChild<QPushButton*>(QString::number(CfgShowUIDlg::USE_PARENT_ID))->click(); }, true},
        {"Set after a move", true,
         [](QWidget& d) {
             auto& dialog = static_cast<CfgShowUIDlg&>(d);
             // ann's set holds position 0 only, so the first hidden row is position 1. Moving it
             // leaves both 0 and 1 set, as checked below.
             dialog.hiddenList()->item(0)->setSelected(true); // "User Registration"
             dialog.showSelected();
             d.findChild<QPushButton*>(QString::number(CfgShowUIDlg::SET_ID))->click();
         },
         true},
        {"Cancel", true, [](QWidget& d) { static_cast<QDialog&>(d).reject(); }, false},
        {"Reset To Inh", false,
         [](QWidget& d) { d.findChild<QPushButton*>(QString::number(CfgRectDlg::RESET_ID))->click(); }, true},
        {"OK with values", false,
         [](QWidget& d) {
             // Only the left box is changed; the other three keep ann's 9, which gives 100, 9, 9,
             // 9.
             static_cast<CfgRectDlg&>(d).edit(CfgRectDlg::LEFT_ID)->setText(QStringLiteral("100"));
             static_cast<CfgRectDlg&>(d).onOK();
         },
         true},
        {"letters, then Cancel", false,
         [](QWidget& d) {
             // onOK refuses "ten" and leaves the dialog open, so reject is needed to end it. The
             // print area must then be untouched.
             static_cast<CfgRectDlg&>(d).edit(CfgRectDlg::TOP_ID)->setText(QStringLiteral("ten"));
             static_cast<CfgRectDlg&>(d).onOK();
             static_cast<QDialog&>(d).reject();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadPart(*tree.ann->app, R"({"show_ctrls": [1, 0], "print_area": {"left": 9, "top": 9, "right": 9,
                 "bottom": 9}})");
        show(*tree.ann);
        // Created after the node is shown, so that signals sent while showing it are not counted.
        QSignalSpy changes(&form, &CfgUI::CfgFormViewBase::cfgFormChanged);
        // A copy, not a reference: the dialogs write to the live part, and the cancelled cases
        // compare the two.
        const Cfg::App before = *tree.ann->app->part;
        // Has to be set up before the click, which blocks until the dialog is closed.
        const auto ran = vltest::whenModal(c.act);
        (c.visibility ? static_cast<QPushButton*>(form.showCtrls) : form.printArea)->click();
        EXPECT_TRUE(*ran);
        const Cfg::App& part = *tree.ann->app->part;
        // Checked before updateInfImpl: the part already has the new value here, but the form must
        // still report the change, and report it by exactly one signal.
        EXPECT_EQ(form.hasChanges(), c.changed);
        EXPECT_EQ(changes.count(), c.changed ? 1 : 0);
        const auto& shows = part.field<Idx::SHOW_CTRLS>().value;
        const auto& area = part.field<Idx::PRINT_AREA>().value;
        const std::string name = c.name;
        if (name == "Use Parent Values") {
            // At once, before the part is written.
            EXPECT_EQ(shows, (Cfg::Value<Cfg::ShowCtrls>{tree.root->app->part->field<Idx::SHOW_CTRLS>().value.value, true}));
            EXPECT_TRUE(form.showCtrls->isInherited());
        } else if (name == "Set after a move") {
            EXPECT_FALSE(shows.inherited);
            EXPECT_TRUE(shows.value.test(0) && shows.value.test(1));
        } else if (name == "Reset To Inh") {
            // The root's rectangle, since neither sales nor acme has one of its own.
            EXPECT_EQ(area, (Cfg::Value<Cfg::Rect>{Cfg::Rect(1, 2, 3, 4), true}));
        } else if (name == "OK with values") {
            EXPECT_EQ(area, (Cfg::Value<Cfg::Rect>{Cfg::Rect(100, 9, 9, 9), false}));
        } else {
            EXPECT_EQ(own(part), own(before));
        }
        // The write must also clear the pending state of both buttons, or the form would go on
        // reporting changes already stored.
        form.updateInfImpl();
        EXPECT_FALSE(form.hasChanges());
        EXPECT_EQ(form.showCtrls->pendingState(), 0);
        EXPECT_EQ(form.printArea->pendingState(), 0);
    }
}

TEST_F(AppForm, LetterDeviationCarriesItsLooseFlag)
{
    // The expected text holds both keys side by side, so a deviation written without its loose
    // flag, or with the old one, is not found. Strict must turn the flag from true to false.
    struct Case {
        const char* name;
        int chosen; // -1: "Use Parent Node Value"
        const char* stored;
    } const cases[] = {
        {"own Loose", 1, R"("loose_letter_deviation":true,"letter_deviation":1)"},
        {"own Strict", 0, R"("loose_letter_deviation":false,"letter_deviation":0)"},
        {"back to the parent's", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        loadPart(*tree.ann->app, R"({"letter_deviation": 2, "loose_letter_deviation": true})");
        show(*tree.ann);
        // For a fixed list the item index is the value, so 1 and 0 are used directly. The parent
        // item has no fixed index and is found by its data.
        choose(*form.letterDeviation, c.chosen < 0 ? form.letterDeviation->findData(CfgUI::USE_PARENT_DATA) : c.chosen);
        form.updateInfImpl();
        std::string stored;
        EXPECT_NO_THROW(stored = own(*tree.ann->app->part));
        // An empty expectation means that neither field may be left; "deviation" is part of both
        // key names, so one search covers the two.
        if (*c.stored) {
            EXPECT_NE(stored.find(c.stored), std::string::npos) << stored;
        } else {
            EXPECT_EQ(stored.find("deviation"), std::string::npos) << stored;
        }
    }
}

TEST_F(AppForm, ANodeHoldingOnlyItsOwnAccountEditsNothing)
{
    // The unit's only child is the account of the same name, which is the condition under test.
    // Both parts are loaded empty, so no value of their own plays a role.
    CfgPartInfNode& unit = addChild(*tree.root, "o=north");
    CfgPartInfNode& account = addChild(unit, "a=north/o=north");
    loadPart(*unit.app, R"({})");
    loadPart(*account.app, R"({})");
    show(unit);
    for (QWidget* control : std::initializer_list<QWidget*>{form.priorityDelivery, form.dbName, form.notes,
                                                             form.showCtrls, form.printArea, form.description})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    // The next node enables them again.
    show(*tree.sales);
    EXPECT_TRUE(form.priorityDelivery->isEnabled());
    EXPECT_TRUE(form.notes->isEnabled());
    EXPECT_TRUE(form.description->isEnabled());
}

TEST_F(AppForm, TheRootInheritsTheDefaults)
{
    show(*tree.root);
    // The root has no part above it, so the parent item is missing at first and must stay missing
    // after a value has been changed.
    EXPECT_EQ(form.letterDeviation->findData(CfgUI::USE_PARENT_DATA), -1);
    // The index is the enum value: item 3 is ALWAYS_PRIORITY, which is expected below as an own
    // value.
    choose(*form.priorityDelivery, 3);
    EXPECT_EQ(form.priorityDelivery->findData(CfgUI::USE_PARENT_DATA), -1);
    const auto ran = vltest::whenModal([](QWidget& d) {
        d.findChild<QPushButton*>(QString::number(CfgShowUIDlg::USE_PARENT_ID))->click();
    });
    form.showCtrls->click();
    EXPECT_TRUE(*ran);
    form.updateInfImpl();
    const Cfg::App& part = *tree.root->app->part;
    // With no parent to take from, "Use Parent Values" gives the default set, which is empty, in
    // place of the 255 loaded in SetUp, and marks it inherited.
    EXPECT_EQ(part.field<Idx::SHOW_CTRLS>().value, (Cfg::Value<Cfg::ShowCtrls>{Cfg::ShowCtrls(), true}));
    EXPECT_EQ(part.field<Idx::PRIORITY_DELIVERY>().value,
              (Cfg::Value<Cfg::PriorityDelivery>{Cfg::PriorityDelivery::ALWAYS_PRIORITY, false}));
    EXPECT_FALSE(part.field<Idx::MARKER>().value.inherited);
}

} // namespace

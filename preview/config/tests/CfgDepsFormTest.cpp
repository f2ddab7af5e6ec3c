// The Departments form on a small tree: own and inherited lists and modes, in-place
// naming, the edit dialog, deleting and moving rows, the CSV import with its question,
// and the test of the validation expression.
#include "preview/config/dialogs/CfgEditDepDlg.h"
#include "preview/config/forms/CfgDepsForm.h"
#include "preview/config/forms/DepsListCtrl.h"
#include "preview/config/tests/CfgTreeFixture.h"
#include "preview/config/tests/RunningUser.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/CVLYesNoCancelDlg.h"

#include "shared/foundation/JsonStream.h"
#include "tests/support/TempDir.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>

namespace {

using cfgtreetest::loadPart;
using Idx = Cfg::DepFieldIdxs;

// Reads the rows of the widget, while workNames() reads the form's working list. Tests compare
// both, because an edit has to reach the two alike.
QStringList names(const CfgDepsForm& form)
{
    QStringList out;
    for (int row = 0; row < form.list->topLevelItemCount(); ++row)
        out << form.list->topLevelItem(row)->text(0);
    return out;
}
std::vector<std::string> workNames(const CfgDepsForm& form)
{
    std::vector<std::string> out;
    for (const Cfg::Department& d : form.departments())
        out.push_back(d.name());
    return out;
}
std::string own(const Cfg::Departments& part) { return cfgtreetest::ownJson(part); }
// The old selection is cleared first, since setSelected() adds to it in a list that allows several
// rows. The rows have to exist.
void selectRows(CfgDepsForm& form, std::initializer_list<int> rows)
{
    form.list->clearSelection();
    for (int row : rows)
        form.list->topLevelItem(row)->setSelected(true);
}
// The open in-place editor (closed ones may linger until deleted).
QLineEdit* labelEditor(CfgDepsForm& form)
{
    // Item views create their in-place editors as children of the viewport, not of the list
    // itself.
    for (QLineEdit* editor : form.list->viewport()->findChildren<QLineEdit*>())
        if (editor->isVisible())
            return editor;
    // No editor is open; callers assert on this before using the pointer.
    return nullptr;
}

class DepsForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        prompts = vltest::ScriptedPrompts::install();
        auto dialogs = std::make_unique<vltest::ScriptedFileDialogs>();
        // The plain pointer is kept because the application takes ownership in the next line, and
        // tests still queue answers and read filters through it.
        files = dialogs.get();
        app.setFileDialogs(std::move(dialogs));
        // Each level supplies something different: the root the list mode, acme the expression,
        // sales the list and the alert. Ann has nothing of her own and inherits all four.
        loadPart(*tree.root->deps, R"({"vals": ["Root dep"], "list_mode": true})");
        loadPart(*tree.acme->deps, R"({"regex": "[A-Z]+"})");
        loadPart(*tree.sales->deps, R"({"vals": [{"name": "Sales", "descrip": "North"}, "Support"], "alert": "Caps"})");
        loadPart(*tree.ann->deps, R"({})");
        form.resize(640, 460);
        form.show();
    }
    std::string csv(const std::string& name, const std::string& bytes)
    {
        const auto path = dir / name;
        // Binary mode keeps the given line ends. The unnamed stream is closed at the end of the
        // statement, so the file is complete before its path is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }

    // The application object comes before the form because widgets need it.
    qtmfc::AppBase app;
    vltest::ScriptedPrompts* prompts = nullptr;
    vltest::ScriptedFileDialogs* files = nullptr;
    testfs::TempDir dir;
    cfgtreetest::RunningUser user;
    cfgtreetest::SalesTree tree;
    // Declared last and so destroyed first, before the tree whose items it shows.
    CfgDepsForm form;
};

TEST_F(DepsForm, InheritedListAndModes)
{
    form.setCfgInf(*tree.ann->deps);
    EXPECT_TRUE(form.listInherited());
    // The list comes from sales, the nearest level that has one, not from the root.
    EXPECT_EQ(names(form), (QStringList{"Sales", "Support"}));
    EXPECT_EQ(form.inheritButton->text(), QStringLiteral("Don't Use Inherited List"));
    EXPECT_FALSE(form.list->isEnabled());
    EXPECT_FALSE(form.addButton->isEnabled());
    EXPECT_FALSE(form.browseButton->isEnabled());
    EXPECT_EQ(form.selectedMode(), CfgDepsForm::INHERITED_MODE_ID);
    // The word in brackets is the mode that would be inherited, here the root's list mode.
    EXPECT_EQ(form.inheritedMode->text(), QStringLiteral("Use Inherited Mode (List)"));
    EXPECT_TRUE(form.list->isVisible());
    EXPECT_FALSE(form.regex->isVisible());
    EXPECT_FALSE(form.testButton->isVisible());
    EXPECT_FALSE(form.hasChanges());

    // Off: an empty own list; on again: the parent's departments.
    form.inheritButton->click();
    EXPECT_FALSE(form.listInherited());
    EXPECT_TRUE(names(form).isEmpty());
    EXPECT_EQ(form.inheritButton->text(), QStringLiteral("Use Inherited List"));
    EXPECT_TRUE(form.addButton->isEnabled());
    EXPECT_TRUE(form.hasChanges());
    form.inheritButton->click();
    EXPECT_EQ(names(form), (QStringList{"Sales", "Support"}));
    // Two clicks lead back to the loaded state, so the form must not count as changed.
    EXPECT_FALSE(form.hasChanges());

    // Free text: the list goes, the validation texts come; own false once written.
    QSignalSpy changes(&form, &CfgUI::CfgFormViewBase::cfgFormChanged);
    form.freeTextMode->click();
    EXPECT_FALSE(form.listModeShown());
    EXPECT_FALSE(form.list->isVisible());
    EXPECT_FALSE(form.importGroup->isVisible());
    EXPECT_TRUE(form.regex->isVisible());
    EXPECT_TRUE(form.alert->isVisible());
    EXPECT_TRUE(form.testButton->isVisible());
    // One click counts as one change, however many controls it shows or hides.
    EXPECT_EQ(changes.count(), 1);
    EXPECT_TRUE(form.hasChanges());
    form.updateInfImpl();
    // False has to be written out, because leaving it away would mean the inherited true. The list
    // was left inherited, so no vals appear.
    EXPECT_EQ(own(*tree.ann->deps->part), R"({"list_mode":false})");

    // "Use Inherited Mode" under a parent in list mode: the list again, inherited.
    form.setCfgInf(*tree.ann->deps);
    EXPECT_EQ(form.selectedMode(), CfgDepsForm::FREE_TEXT_ID);
    form.inheritedMode->click();
    EXPECT_TRUE(form.listModeShown());
    EXPECT_TRUE(form.list->isVisible());
    // The first member is the mode, list, and the second says that it is inherited.
    EXPECT_EQ(form.pendingMode(), (Cfg::Value<bool>{true, true}));
    EXPECT_TRUE(form.inheritedMode->isInherited());
    form.updateInfImpl();
    // Going back to the inherited mode removes the own field instead of writing true, so the part
    // has no own values left.
    EXPECT_EQ(own(*tree.ann->deps->part), "");
    // Clicking the chosen button again changes nothing, the inherited look included.
    form.setCfgInf(*tree.ann->deps);
    form.inheritedMode->click();
    EXPECT_TRUE(form.inheritedMode->isInherited());
    EXPECT_FALSE(form.hasChanges());
}

TEST_F(DepsForm, AddRenameEditDeleteAndMove)
{
    form.setCfgInf(*tree.sales->deps);
    ASSERT_FALSE(form.listInherited());
    // No row is selected yet, so there is nothing to edit.
    EXPECT_FALSE(form.editButton->isEnabled());

    // Add, then Esc: the new row goes.
    form.addButton->click();
    QLineEdit* editor = labelEditor(form);
    ASSERT_NE(editor, nullptr);
    // A new row opens for naming at once, with this placeholder as its name.
    EXPECT_EQ(editor->text(), QStringLiteral("Type new department"));
    QTest::keyClick(editor, Qt::Key_Escape);
    // Closing the editor leaves events behind; they are run before the rows are read.
    vltest::drainEvents();
    EXPECT_EQ(names(form), (QStringList{"Sales", "Support"}));
    EXPECT_EQ(form.departments().size(), 2u);

    // Add and name it; the default text back is refused the same way as Esc.
    form.addButton->click();
    editor = labelEditor(form);
    ASSERT_NE(editor, nullptr);
    editor->setText(QStringLiteral("Billing"));
    QTest::keyClick(editor, Qt::Key_Return);
    vltest::drainEvents();
    EXPECT_EQ(names(form), (QStringList{"Sales", "Support", "Billing"}));
    // The accepted name has to arrive in the working list too, as that is what gets written.
    EXPECT_EQ(workNames(form), (std::vector<std::string>{"Sales", "Support", "Billing"}));

    // An empty rename puts the name back.
    form.list->editItem(form.list->topLevelItem(0), 0);
    editor = labelEditor(form);
    ASSERT_NE(editor, nullptr);
    editor->clear();
    QTest::keyClick(editor, Qt::Key_Return);
    vltest::drainEvents();
    EXPECT_EQ(names(form).front(), QStringLiteral("Sales"));
    // The refused rename must leave the description alone as well.
    EXPECT_EQ(form.departments().front(), Cfg::Department("Sales", "North"));

    // The row buttons follow the selection.
    struct Sel {
        // Row 0 cannot go up and row 2, the last, cannot go down. With rows 0 and 2 selected only
        // deleting is possible, since the other three work on a single row.
        std::initializer_list<int> rows;
        bool edit, remove, up, down;
    } const selections[] = {{{0}, true, true, false, true}, {{1}, true, true, true, true},
                            {{2}, true, true, true, false}, {{0, 2}, false, true, false, false}};
    for (const Sel& s : selections) {
        selectRows(form, s.rows);
        EXPECT_EQ(form.editButton->isEnabled(), s.edit);
        EXPECT_EQ(form.deleteButton->isEnabled(), s.remove);
        EXPECT_EQ(form.moveUpButton->isEnabled(), s.up);
        EXPECT_EQ(form.moveDownButton->isEnabled(), s.down);
    }

    // Edit in the dialog: an empty name first, then a new name and description.
    selectRows(form, {1});
    // The first onOK() is refused because the name is empty, and the dialog has to stay open for
    // the second, which closes it. Set up before the click because the click returns only after
    // that.
    const auto ran = vltest::whenModal([](QWidget& shown) {
        auto& dialog = static_cast<CfgEditDepDlg&>(shown);
        dialog.nameEdit()->clear();
        dialog.onOK();
        dialog.nameEdit()->setText(QStringLiteral("Support desk"));
        dialog.descriptionEdit()->setText(QStringLiteral("Level 1"));
        dialog.onOK();
    });
    form.editButton->click();
    EXPECT_TRUE(*ran);
    EXPECT_EQ(prompts->shown().back().text.toStdString(), CfgEditDepDlg::INVALID_NAME);
    // Both fields changed in the dialog reach the working list; the next check covers the
    // description column.
    EXPECT_EQ(form.departments()[1], Cfg::Department("Support desk", "Level 1"));
    EXPECT_EQ(form.list->topLevelItem(1)->text(1), QStringLiteral("Level 1"));

    // Move the last row up twice, then delete the first and the last.
    selectRows(form, {2});
    form.moveUpButton->click();
    // The second click works without selecting again, because the selection moves with the row:
    // Billing goes from row 2 to 1 to 0.
    form.moveUpButton->click();
    EXPECT_EQ(names(form), (QStringList{"Billing", "Sales", "Support desk"}));
    // At the top the button has to go off, though the row is still selected.
    EXPECT_FALSE(form.moveUpButton->isEnabled());
    EXPECT_TRUE(form.list->topLevelItem(0)->isSelected());
    form.moveDownButton->click();
    EXPECT_EQ(workNames(form), (std::vector<std::string>{"Sales", "Billing", "Support desk"}));
    // After the move down the order is Sales, Billing, Support desk, so removing rows 0 and 2
    // leaves Billing. Removing two rows that are not adjacent shows that the first removal does
    // not shift the second.
    selectRows(form, {0, 2});
    form.deleteButton->click();
    EXPECT_EQ(names(form), QStringList{"Billing"});
    EXPECT_TRUE(form.hasChanges());
    form.updateInfImpl();
    // The mode was not touched and stays inherited, so it is absent here; the own alert is kept.
    EXPECT_EQ(own(*tree.sales->deps->part), R"({"vals":["Billing"],"alert":"Caps"})");
    // Writing makes the current state the new starting point.
    EXPECT_FALSE(form.hasChanges());
}

TEST_F(DepsForm, ImportFromACsvFile)
{
    // Covers a quoted comma, doubled quotes, a line with a name alone and a line with a third
    // field, which is ignored.
    const std::string quoted = csv("quoted.csv", "Name,Description\r\n\"North, South\",\"Say \"\"hi\"\"\"\r\nSolo\r\n"
                                                 "Three,fields,here\r\n");
    struct Case {
        const char* name;
        CfgPartInfNode* node;
        // Whether the first line is taken as headings and skipped.
        bool headings;
        // The file chosen in the dialog; empty means that the dialog is cancelled.
        std::optional<std::string> file;
        int question; // the answer; 0: not asked
        std::vector<Cfg::Department> expected;
    };
    const std::vector<Cfg::Department> fileDeps{{"North, South", "Say \"hi\""}, {"Solo", ""}, {"Three", "fields"}};
    // Appending keeps the present rows first and puts those of the file after them.
    std::vector<Cfg::Department> appended{{"Sales", "North"}, {"Support", ""}};
    appended.insert(appended.end(), fileDeps.begin(), fileDeps.end());
    // With the headings box off, the first line becomes a department called Name.
    std::vector<Cfg::Department> withHeading{{"Name", "Description"}};
    withHeading.insert(withHeading.end(), fileDeps.begin(), fileDeps.end());
    // Yes replaces, No appends, and closing the question leaves the list as it was. Ann's list is
    // inherited: it becomes an empty own one before the file is read, so there is nothing to ask
    // about, and an unreadable file leaves it empty.
    const Case cases[] = {
        {"replace", tree.sales, true, quoted, CVLYesNoCancelDlg::YES_ID, fileDeps},
        {"append", tree.sales, true, quoted, CVLYesNoCancelDlg::NO_ID, appended},
        {"question closed", tree.sales, true, quoted, CVLYesNoCancelDlg::CANCEL_ID, {{"Sales", "North"}, {"Support", ""}}},
        {"no file chosen", tree.sales, true, std::nullopt, 0, {{"Sales", "North"}, {"Support", ""}}},
        {"inherited list: own first, nothing asked", tree.ann, false, quoted, 0, withHeading},
        {"unreadable file", tree.ann, true, (dir / "missing.csv").string(), 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // No case writes its result to the part, so loading the form again restores the starting
        // list.
        form.setCfgInf(*c.node->deps);
        form.headings->setChecked(c.headings);
        files->answerNext(c.file ? std::optional<QString>(QString::fromStdString(*c.file)) : std::nullopt);
        // Stays null in cases where no question is expected, which skips the check after the
        // import.
        std::shared_ptr<bool> asked;
        if (c.question)
            asked = vltest::whenModal([&](QWidget& shown) {
                EXPECT_EQ(shown.windowTitle().toStdString(), CfgDepsForm::IMPORT_TITLE);
                // Cancelling goes through reject(), as when the window is closed, rather than
                // through a button.
                if (c.question == CVLYesNoCancelDlg::CANCEL_ID)
                    static_cast<QDialog&>(shown).reject();
                else
                    shown.findChild<QPushButton*>(QString::number(c.question))->click();
            });
        EXPECT_EQ(form.browseButton->isEnabled(), !form.listInherited());
        form.onBrowse(); // also where the button is off: the handler's own rule
        if (asked) {
            EXPECT_TRUE(*asked);
        }
        EXPECT_EQ(form.departments(), c.expected);
        // The widget must show as many rows as the working list holds.
        EXPECT_EQ(form.list->topLevelItemCount(), static_cast<int>(c.expected.size()));
        // Even ann's list is an own one afterwards, also when the file could not be read.
        EXPECT_FALSE(form.listInherited());
    }
    ASSERT_FALSE(files->filters().empty());
    EXPECT_EQ(files->filters().back().toStdString(), CfgDepsForm::CSV_FILTER);
}

TEST_F(DepsForm, TestingTheValidationExpression)
{
    // The own free-text mode makes the expression, the alert and the test button visible.
    loadPart(*tree.ann->deps, R"({"list_mode": false})");
    struct Case {
        const char* name;
        const char* regex;
        const char* alert;
        // Whether the test window opens. It needs both texts, but the expression need not be
        // valid.
        bool opens;
    } const cases[] = {
        {"empty alert", "[A-Z]+", "", false},
        {"empty expression", "", "Caps only", false},
        {"both", "[A-Z]+", "Caps only", true},
        {"does not compile", "([A-Z", "Caps only", true},
        {"beyond the library's limit", "(a*)*(b*)*(c*)*(d*)*$", "Too hard", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Loading again clears the texts that the previous case typed.
        form.setCfgInf(*tree.ann->deps);
        form.regex->lineEdit()->setText(QString::fromLatin1(c.regex));
        form.alert->lineEdit()->setText(QString::fromLatin1(c.alert));
        // Prompts add up over the cases, so the count before the click is needed to see that
        // exactly one was added.
        const std::size_t boxes = prompts->shown().size();
        // Starts as a false flag, so that it can be read after the click also in cases where no
        // window is awaited.
        std::shared_ptr<bool> opened = std::make_shared<bool>(false);
        if (c.opens)
            opened = vltest::whenModal([](const QWidget& shown) { return shown.objectName() == "2098"; },
                                              [](QWidget& shown) {
                                                  // The input field is found by its object name and
                                                  // gets the focus before the keys are sent.
                                                  static_cast<QDialog&>(shown).findChild<QWidget*>("1298")->setFocus();
                                                  // The same text is typed for the three expressions
                                                  // that open the window. No result is checked here;
                                                  // typing has to return even when matching cannot be
                                                  // completed.
                                                  QTest::keyClicks(shown.findChild<QWidget*>("1298"), "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab");
                                                  // Closing the window lets the click on the test
                                                  // button return.
                                                  static_cast<QDialog&>(shown).reject();
                                              });
        form.testButton->click();
        vltest::drainEvents();
        EXPECT_EQ(*opened, c.opens);
        // When a text is lacking, one message takes the place of the window.
        if (!c.opens) {
            ASSERT_EQ(prompts->shown().size(), boxes + 1);
            EXPECT_EQ(prompts->shown().back().text.toStdString(), CfgDepsForm::TEST_MISSING);
        }
    }
}

} // namespace

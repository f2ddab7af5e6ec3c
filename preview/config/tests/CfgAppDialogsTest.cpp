// The visibility, print area and department dialogs on their own, driven as a user
// would: moves between the two lists, the integer check of the print area and the name
// check of a department.
#include "preview/config/dialogs/CfgEditDepDlg.h"
#include "preview/config/dialogs/CfgRectDlg.h"
#include "preview/config/dialogs/CfgShowUIDlg.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/ShowCtrlsLabels.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include <gtest/gtest.h>

#include <set>

namespace {

// Reads the rows from top to bottom, so comparing the result with a QStringList checks the order
// as well as the texts.
QStringList labels(const QListWidget& list)
{
    QStringList out;
    for (int row = 0; row < list.count(); ++row)
        out << list.item(row)->text();
    return out;
}
// Goes by row and not by selectedItems(), so the result is in row order however the items came to
// be selected.
QStringList selectedLabels(const QListWidget& list)
{
    QStringList out;
    for (int row = 0; row < list.count(); ++row)
        if (list.item(row)->isSelected())
            out << list.item(row)->text();
    return out;
}
// Every row is set or cleared, so the selection ends as exactly the given texts. A text that no
// row has is passed over without a failure.
void select(QListWidget& list, const QStringList& texts)
{
    list.clearSelection();
    for (int row = 0; row < list.count(); ++row)
        list.item(row)->setSelected(texts.contains(list.item(row)->text()));
}
// A button's object name is its id in decimal, which is how the lookup finds it. The id must
// belong to a button of that dialog.
QPushButton& button(QWidget& dialog, int id) { return *dialog.findChild<QPushButton*>(QString::number(id)); }

// Positions that no row of the table names.
std::set<std::size_t> unlabelled()
{
    // Starts from all positions and strikes out those that have a row, so the order of the table
    // does not matter.
    std::set<std::size_t> out;
    for (std::size_t bit = 0; bit < Cfg::ShowCtrls::COUNT; ++bit)
        out.insert(bit);
    for (const ShowCtrlLabel& row : ShowCtrlsLabels)
        out.erase(static_cast<std::size_t>(row.bit));
    return out;
}

TEST(CfgShowUIDlg, ListsMovesAndUnlabelledPositions)
{
    // An empty set: every label hidden, in the table's order.
    CfgShowUIDlg empty(nullptr, Cfg::ShowCtrls());
    // The table has 77 rows: index 76 below is the last one, and 75 are left once two have moved.
    ASSERT_EQ(empty.hiddenList()->count(), static_cast<int>(SHOW_CTRLS_COUNT));
    EXPECT_EQ(empty.visibleList()->count(), 0);
    EXPECT_EQ(empty.hiddenList()->item(0)->text(), QStringLiteral("Configuration Tree"));
    EXPECT_EQ(empty.hiddenList()->item(76)->text(), QStringLiteral("Deps.Validation Expression"));

    // "App Page" and "Inet Page" to the visible side: positions 7 and 10, still selected.
    select(*empty.hiddenList(), {"App Page", "Inet Page"});
    button(empty, CfgShowUIDlg::SHOW_ID).click();
    // The bits come from each row's position in the table data, so showCtrls() is asked for 7 and
    // 10, not for the rows' places in a list.
    EXPECT_TRUE(empty.showCtrls().test(7));
    EXPECT_TRUE(empty.showCtrls().test(10));
    EXPECT_EQ(labels(*empty.visibleList()), (QStringList{"App Page", "Inet Page"}));
    EXPECT_EQ(selectedLabels(*empty.visibleList()), (QStringList{"App Page", "Inet Page"}));
    EXPECT_EQ(empty.hiddenList()->count(), 75);
    EXPECT_TRUE(selectedLabels(*empty.hiddenList()).isEmpty());
    // Nothing selected: nothing moves.
    empty.hiddenList()->clearSelection();
    button(empty, CfgShowUIDlg::SHOW_ID).click();
    EXPECT_EQ(empty.visibleList()->count(), 2);

    // Positions without a row keep their values through many moves both ways.
    Cfg::ShowCtrls start;
    const std::set<std::size_t> free = unlabelled();
    // Pins the positions without a row. 36, 41 and 76, set below, have to be among them, or the
    // rest would no longer check what the dialog does with positions it cannot list.
    ASSERT_EQ(free, (std::set<std::size_t>{36, 39, 40, 41, 42, 43, 49, 51, 52, 75, 76}));
    for (std::size_t bit : {36, 41, 76})
        start.set(bit);
    // Position 0 has a row, so "Configuration Tree" is the one label on the visible side, although
    // four positions are set.
    start.set(0);
    CfgShowUIDlg dialog(nullptr, start);
    EXPECT_EQ(labels(*dialog.visibleList()), QStringList{"Configuration Tree"});
    for (int round = 0; round < 5; ++round) {
        // Each round moves every row across and back, which gives the positions without a row ten
        // chances to be lost or switched on.
        dialog.hiddenList()->selectAll();
        dialog.showSelected();
        EXPECT_EQ(dialog.visibleList()->count(), static_cast<int>(SHOW_CTRLS_COUNT));
        dialog.visibleList()->selectAll();
        dialog.hideSelected();
        EXPECT_EQ(dialog.hiddenList()->count(), static_cast<int>(SHOW_CTRLS_COUNT));
    }
    // 36, 41 and 76 must still be set and the other eight still clear; the position is printed
    // when one differs.
    for (std::size_t bit : free)
        EXPECT_EQ(dialog.showCtrls().test(bit), bit == 36 || bit == 41 || bit == 76) << bit;
}

TEST(CfgShowUIDlg, ResultsOfItsButtons)
{
    // Button 0 is no id: it stands for closing the dialog without a button, which must give the
    // same result as Cancel, 2.
    struct Case {
        int button;
        int result;
    } const cases[] = {{CfgShowUIDlg::SET_ID, 1}, {CfgShowUIDlg::USE_PARENT_ID, 3}, {CfgShowUIDlg::CANCEL_ID, 2}, {0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        CfgShowUIDlg dialog(nullptr, Cfg::ShowCtrls());
        EXPECT_TRUE(button(dialog, CfgShowUIDlg::CANCEL_ID).isDefault());
        // Set up before DoModal, which does not return until the dialog is closed; the callback is
        // what closes it.
        const auto ran = vltest::whenModal([&](QWidget& shown) {
            if (c.button)
                button(shown, c.button).click();
            else
                static_cast<QDialog&>(shown).reject(); // Esc or the title bar
        });
        EXPECT_EQ(dialog.DoModal(), c.result);
        // Shows that the result came from the scripted press and not from a dialog that ended by
        // itself.
        EXPECT_TRUE(*ran);
    }
}

TEST(CfgRectDlg, IntegersOnlyOneMessageForTheFirstBadBox)
{
    qtmfc::AppBase app;
    vltest::ScriptedPrompts* prompts = vltest::ScriptedPrompts::install();
    CfgRectDlg dialog(nullptr, Cfg::Rect(10, 20, 30, 40));
    EXPECT_EQ(dialog.edit(CfgRectDlg::LEFT_ID)->text(), QStringLiteral("10"));
    EXPECT_EQ(dialog.edit(CfgRectDlg::TOP_ID)->text(), QStringLiteral("20"));
    EXPECT_EQ(dialog.edit(CfgRectDlg::RIGHT_ID)->text(), QStringLiteral("30"));
    EXPECT_EQ(dialog.edit(CfgRectDlg::BOTTOM_ID)->text(), QStringLiteral("40"));
    // Shown without DoModal, so onOK can be called repeatedly from here and a refused OK is seen
    // as a dialog still visible.
    dialog.show();

    // The top box is bad in each row: letters, digits followed by letters, nothing, a fraction,
    // and a number above the int maximum of 2147483647. In the first row the right box is bad too,
    // yet only one message may come and the focus must go to the top box.
    struct Bad {
        const char* top;
        const char* right;
    } const bad[] = {{"abc", "x"}, {"12abc", "1"}, {"", "1"}, {"1.5", "2"}, {"99999999999", "2"}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.top);
        const std::size_t before = prompts->shown().size();
        dialog.edit(CfgRectDlg::TOP_ID)->setText(QString::fromLatin1(b.top));
        dialog.edit(CfgRectDlg::RIGHT_ID)->setText(QString::fromLatin1(b.right));
        EXPECT_FALSE(dialog.onOK());
        ASSERT_EQ(prompts->shown().size(), before + 1);
        EXPECT_EQ(prompts->shown().back().text.toStdString(), CfgRectDlg::NOT_AN_INTEGER);
        EXPECT_TRUE(dialog.isVisible());
        // A refused OK leaves rect() as it was, even where the right box held a good number.
        EXPECT_EQ(dialog.rect(), Cfg::Rect(10, 20, 30, 40));
        EXPECT_EQ(dialog.focusWidget(), dialog.edit(CfgRectDlg::TOP_ID));
    }
    // Blanks around the number and a minus sign are accepted: " -5 " becomes -5. Left and bottom
    // were not edited and keep 10 and 40.
    dialog.edit(CfgRectDlg::TOP_ID)->setText(QStringLiteral(" -5 "));
    dialog.edit(CfgRectDlg::RIGHT_ID)->setText(QStringLiteral("2100"));
    const std::size_t before = prompts->shown().size();
    EXPECT_TRUE(dialog.onOK());
    EXPECT_EQ(prompts->shown().size(), before);
    EXPECT_EQ(dialog.rect(), Cfg::Rect(10, -5, 2100, 40));
    EXPECT_EQ(dialog.result(), CfgRectDlg::OK_ID);

    // The lambda copies id by an init capture, since C++17 does not let a lambda capture a
    // structured binding directly.
    for (auto [id, result] : {std::pair{CfgRectDlg::RESET_ID, 3}, std::pair{CfgRectDlg::CANCEL_ID, 2}}) {
        CfgRectDlg other(nullptr, Cfg::Rect());
        const auto ran = vltest::whenModal([id = id](QWidget& shown) { button(shown, id).click(); });
        EXPECT_EQ(other.DoModal(), result);
        EXPECT_TRUE(*ran);
    }
}

TEST(CfgEditDepDlg, AnEmptyNameIsRefused)
{
    qtmfc::AppBase app;
    vltest::ScriptedPrompts* prompts = vltest::ScriptedPrompts::install();
    CfgEditDepDlg dialog(nullptr, QStringLiteral("Sales"), QStringLiteral("North"));
    // The first onOK meets an empty name and must leave the dialog open; the second has a name and
    // ends DoModal. One message in all therefore means that only the first was refused.
    const auto ran = vltest::whenModal([&](QWidget&) {
        dialog.nameEdit()->clear();
        dialog.onOK();
        EXPECT_TRUE(dialog.isVisible());
        dialog.nameEdit()->setText(QStringLiteral("Sales EMEA"));
        dialog.descriptionEdit()->setText(QStringLiteral("North and South"));
        dialog.onOK();
    });
    EXPECT_EQ(dialog.DoModal(), qtmfc::IDOK);
    EXPECT_TRUE(*ran);
    ASSERT_EQ(prompts->shown().size(), 1u);
    EXPECT_EQ(prompts->shown()[0].text.toStdString(), CfgEditDepDlg::INVALID_NAME);
    EXPECT_EQ(dialog.name(), QStringLiteral("Sales EMEA"));
    EXPECT_EQ(dialog.description(), QStringLiteral("North and South"));
}

} // namespace

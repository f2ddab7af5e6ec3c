// The auto-selecting combo box, the department list rules and the department controls
// given their part by the owner.
#include "preview/config/controls/ComboAutoSel.h"
#include "preview/config/controls/DepsCtrls.h"
#include "preview/config/controls/DepsList.h"
#include "preview/config/controls/TypeAhead.h"
#include "preview/qtmfc/AppBase.h"
#include "tests/support/gui/GuiWait.h"
#include "preview/shell/controls/CEditValid.h"
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/SmallParts.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// ---- type-ahead

struct TypeCase {
    // The name becomes the test's name in the suite, so it has to be unique and made of letters,
    // digits or underscores.
    const char* name;
    // What was typed before this key.
    QString prefix;
    // Row where the search starts; it runs on past the end to the top.
    int selStart;
    char16_t key;
    // Expected row, or -1 when no item begins with the new prefix.
    int select;
    // Expected length of the prefix after the key; not compared when select is -1.
    int length;
};

class TypeAheadTable : public ::testing::TestWithParam<TypeCase> {};

TEST_P(TypeAheadTable, FindsTheFirstItemBeginningWithThePrefix)
{
    // Three items begin with b in mixed case, and Bravo and bravado share four letters, so both
    // the letter case and the order of the search show in the results.
    const QStringList items{"Alpha", "beta", "Bravo", "Charlie", "bravado"};
    const TypeCase& c = GetParam();
    const TypeAheadStep step = typeAhead(items, c.prefix, c.selStart, c.key);
    EXPECT_EQ(step.select, c.select);
    if (c.select >= 0) {
        EXPECT_EQ(step.prefixLength, c.length);
    }
}

// With prefix b and key r the search is for "br": beta fails and Bravo, row 2, is the first match,
// with length 2. With brava and d only bravado, row 4, fits "bravad". From start row 3 the key a
// passes Charlie and bravado, wraps and finds Alpha at row 0. Start row 9 lies outside the five
// items and still finds Charlie. Backspace cuts bra to br and searches again; once the prefix is
// empty it gives the top row.
INSTANTIATE_TEST_SUITE_P(
    Cases, TypeAheadTable,
    ::testing::Values(TypeCase{"FirstLetter", "", 0, u'b', 1, 1}, TypeCase{"IgnoresCase", "", 0, u'B', 1, 1},
                      TypeCase{"SecondLetterFromTheFirstMatch", "b", 0, u'r', 2, 2},
                      TypeCase{"LongerPrefix", "bra", 0, u'v', 2, 4}, TypeCase{"NextOfTwo", "brava", 0, u'd', 4, 6},
                      TypeCase{"NoItemBegins", "", 0, u'z', -1, 0}, TypeCase{"NoItemContinues", "al", 0, u'x', -1, 0},
                      TypeCase{"WrapsFromTheStartIndex", "", 3, u'a', 0, 1},
                      TypeCase{"StartIndexPastTheEnd", "", 9, u'c', 3, 1},
                      TypeCase{"BackspaceShortens", "bra", 0, TYPE_AHEAD_BACKSPACE, 2, 2},
                      TypeCase{"BackspaceToEmptySelectsTheTop", "b", 0, TYPE_AHEAD_BACKSPACE, 0, 0},
                      TypeCase{"BackspaceOnNothing", "", 0, TYPE_AHEAD_BACKSPACE, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ComboAutoSel, TypingSelectsAndReports)
{
    qtmfc::AppBase app;
    // Both settings must select alike; they differ in whether activated is sent. A new window and
    // combo box for each pass keep a typed prefix from carrying over.
    for (const bool report : {true, false}) {
        QWidget window;
        // The window is the parent and deletes the combo box at the end of the pass.
        auto* combo = new ComboAutoSel(&window, report);
        combo->addItems({"Alpha", "beta", "Bravo", "Charlie"});
        window.show();
        QSignalSpy chosen(combo, &QComboBox::activated);
        QTest::keyClicks(combo->lineEdit(), QStringLiteral("br"));
        EXPECT_EQ(combo->currentIndex(), 2);
        // The marked part is taken from the item, Br in Bravo, not from the typed br.
        EXPECT_EQ(combo->lineEdit()->selectedText(), QStringLiteral("Br"));
        // Each of the two keys selects a row, b beta and r Bravo, so two signals come when
        // reporting is on.
        EXPECT_EQ(chosen.count(), report ? 2 : 0);
        // The edit text itself never changes by typing.
        EXPECT_EQ(combo->currentText(), QStringLiteral("Bravo"));
        // From here on the keys go to the list, which has to continue the same prefix: br becomes
        // b and selects beta at row 1, the next Backspace empties it and selects row 0.
        QTest::keyClick(static_cast<QWidget*>(combo->view()), Qt::Key_Backspace);
        EXPECT_EQ(combo->currentIndex(), 1);
        QTest::keyClick(static_cast<QWidget*>(combo->view()), Qt::Key_Backspace);
        EXPECT_EQ(combo->currentIndex(), 0);
        QTest::keyClick(static_cast<QWidget*>(combo->view()), 'q');
        // A key without a match leaves the selection where it was.
        EXPECT_EQ(combo->currentIndex(), 0) << "no item begins with q";
        combo->hidePopup();
    }
}

TEST(ComboAutoSel, FocusDoesNotSelectTheWholeTextAndAClickOpensTheList)
{
    qtmfc::AppBase app;
    QWidget window;
    auto* before = new QLineEdit(&window);
    auto* combo = new ComboAutoSel(&window);
    combo->move(0, 40);
    combo->addItems({"Alpha", "beta", "Charlie"});
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();
    // The focus is put on another field first, so that the combo box really gains it, and with the
    // Tab reason, on which a plain QLineEdit would select its whole text.
    before->setFocus(Qt::TabFocusReason);
    combo->setFocus(Qt::TabFocusReason);
    EXPECT_EQ(combo->lineEdit()->selectedText(), QString());
    // So the first key starts a new prefix.
    QTest::keyClick(combo->lineEdit(), 'c');
    // Charlie is found by c alone, so nothing from the edit text went into the prefix.
    EXPECT_EQ(combo->currentIndex(), 2);
    combo->hidePopup();
    // Typing has opened the list. It must be closed before the click, or the check after the click
    // would pass without the click doing anything.
    ASSERT_TRUE(vltest::waitUntil([&] { return !combo->view()->isVisible(); }));
    QTest::mouseClick(combo->lineEdit(), Qt::LeftButton);
    EXPECT_TRUE(vltest::waitUntil([&] { return combo->view()->isVisible(); }));
    combo->hidePopup();
}

// ---- department lists

std::vector<Cfg::Department> deps(std::initializer_list<const char*> names)
{
    std::vector<Cfg::Department> list;
    for (const char* name : names)
        list.emplace_back(name, "");
    return list;
}

// Reduces the list to its names in their order, so a failed comparison prints something readable.
std::vector<std::string> names(const std::vector<Cfg::Department>& list)
{
    std::vector<std::string> out;
    for (const auto& dep : list)
        out.push_back(dep.name());
    return out;
}

struct FillCase {
    const char* name;
    std::vector<Cfg::Department> received;
    // Whether the user may choose no department, which puts an empty entry at the top.
    bool offerEmpty;
    // The name to select if it is in the list.
    std::string value;
    // Whether the box had no rows before this fill; if it had some, the previous row can be
    // carried over.
    bool wasEmpty;
    // Row selected before the fill, -1 for none.
    int previous;
    std::vector<std::string> shown;
    int selection;
};

class DepsFillTable : public ::testing::TestWithParam<FillCase> {};

TEST_P(DepsFillTable, SortsFiltersAndSelects)
{
    const FillCase& c = GetParam();
    const DepsFill fill = planDepsFill(c.received, c.offerEmpty, c.value, c.wasEmpty, c.previous);
    EXPECT_EQ(names(fill.vals), c.shown);
    EXPECT_EQ(fill.selection, c.selection);
}

// Previous row 1 stays 1 among a, b, c but becomes 2 once an empty entry stands above them, and
// previous row 5 of two rows becomes -1. A single department is selected whatever the value is and
// gets no empty entry, even when one is offered. Names differing only in case keep the order they
// came in, and the exact spelling decides the selection. The literal before cole is split because
// c is a hex digit and would be read as part of the escape.
INSTANTIATE_TEST_SUITE_P(
    Cases, DepsFillTable,
    ::testing::Values(
        FillCase{"EmptyNameDroppedWithoutOffer", deps({"beta", "Alpha", ""}), false, "", true, -1, {"Alpha", "beta"},
                 -1},
        FillCase{"EmptyNameKeptWithOffer", deps({"beta", "Alpha", ""}), true, "", true, -1, {"", "Alpha", "beta"}, 0},
        FillCase{"EmptyEntryAddedWithOffer", deps({"beta", "Alpha"}), true, "", true, -1, {"", "Alpha", "beta"}, 0},
        FillCase{"SingleSelectedWhateverTheValue", deps({"Finance"}), true, "Sales", true, -1, {"Finance"}, 0},
        FillCase{"ExactNameWins", deps({"sales", "Sales"}), false, "Sales", true, -1, {"sales", "Sales"}, 1},
        FillCase{"ExactNameWinsOtherOrder", deps({"Sales", "sales"}), false, "sales", true, -1, {"Sales", "sales"}, 1},
        FillCase{"NoMatchInAFreshList", deps({"b", "a"}), false, "zz", true, -1, {"a", "b"}, -1},
        FillCase{"PreviousIndexCarried", deps({"b", "a", "c"}), false, "zz", false, 1, {"a", "b", "c"}, 1},
        FillCase{"PreviousIndexMovedByEmptyEntry", deps({"b", "a", "c"}), true, "zz", false, 1, {"", "a", "b", "c"},
                 2},
        FillCase{"PreviousIndexPastTheEnd", deps({"b", "a"}), false, "zz", false, 5, {"a", "b"}, -1},
        FillCase{"PrefixSortsFirst", deps({"Sales", "sale", "SALESMEN"}), false, "", true, -1,
                 {"sale", "Sales", "SALESMEN"}, -1},
        // Bytes above 0x7F count as negative and sort ahead of ASCII.
        FillCase{"NonAsciiFirst", deps({"Alpha", "\xC3\x89" "cole"}), false, "", true, -1,
                 {"\xC3\x89" "cole", "Alpha"}, -1},
        FillCase{"NothingReceived", {}, true, "", true, -1, {""}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the controls, given their part

Cfg::Departments partOf(const std::string& json)
{
    return Cfg::Departments(json::strToObject(json), false);
}

class DepsGiven : public ::testing::Test {
protected:
    QStringList items() const
    {
        QStringList list;
        for (int i = 0; i < ctrls->comboCtrl()->count(); ++i)
            list << ctrls->comboCtrl()->itemText(i);
        return list;
    }
    // The controls get the address of the flag, so busy has to outlive them.
    void make(bool offerEmpty) { ctrls = std::make_unique<DepsCtrls>(&busy, offerEmpty, &window); }

    // Declared first, so it exists before the widgets and is destroyed after them.
    qtmfc::AppBase app;
    QWidget window;
    // Neither 0 nor 1, so a flag that is restored can be told from one that is merely cleared or
    // set.
    unsigned char busy = 7;
    // Declared last and so destroyed first, while the window and the flag still exist.
    std::unique_ptr<DepsCtrls> ctrls;
};

TEST_F(DepsGiven, ListModeShowsTheSortedListAndReadsTheChosenName)
{
    make(false);
    // A child of a hidden window is not visible, so the visibility checks below need the window
    // shown.
    window.show();
    // Set before loading, because loading chooses the row from it.
    ctrls->value = "beta";
    const Cfg::Departments part = partOf(R"({"vals":["beta",{"name":"Alpha","descrip":"First"},""],"list_mode":true})");
    ctrls->loadDeps(&part);
    EXPECT_TRUE(ctrls->listShown());
    EXPECT_TRUE(ctrls->comboCtrl()->isVisible());
    EXPECT_FALSE(ctrls->editCtrl()->isVisible());
    // Sorted, the description joined to the name, and the empty name dropped because no empty
    // entry is offered. That leaves beta at row 1.
    EXPECT_EQ(items(), (QStringList{"Alpha = First", "beta"}));
    EXPECT_EQ(ctrls->comboCtrl()->currentIndex(), 1);
    EXPECT_EQ(busy, 7) << "the owner's flag comes back";
    ctrls->comboCtrl()->setCurrentIndex(0);
    EXPECT_TRUE(ctrls->readValue());
    // The name alone is read back, not the shown text "Alpha = First".
    EXPECT_EQ(ctrls->value, "Alpha");
    ctrls->comboCtrl()->setCurrentIndex(-1);
    // Without a chosen row the read fails and also empties the value, so the earlier Alpha does
    // not linger.
    EXPECT_FALSE(ctrls->readValue());
    EXPECT_EQ(ctrls->value, "");
    // The part came from the owner, so no request is pending.
    EXPECT_FALSE(ctrls->requestOut());
}

TEST_F(DepsGiven, ReadOnlyShowsTheValueInTheDisabledEdit)
{
    make(true);
    window.show();
    ctrls->value = "Alpha";
    // Has to be set before loading, which decides between list and edit. Read-only wins over the
    // part's list mode, and the value appears as plain text that cannot be edited.
    ctrls->readOnly = true;
    const Cfg::Departments part = partOf(R"({"vals":["beta","Alpha"],"list_mode":true})");
    ctrls->loadDeps(&part);
    EXPECT_FALSE(ctrls->listShown());
    EXPECT_FALSE(ctrls->comboCtrl()->isVisible());
    EXPECT_TRUE(ctrls->editCtrl()->isVisible());
    EXPECT_FALSE(ctrls->editCtrl()->isEnabled());
    EXPECT_EQ(ctrls->editCtrl()->text(), QStringLiteral("Alpha"));
}

TEST_F(DepsGiven, FreeTextChecksTheExpression)
{
    make(false);
    // The raw string keeps both backslashes and JSON turns them into one, so the expression is two
    // capitals, a hyphen and at least one digit.
    const Cfg::Departments part =
        partOf(R"({"vals":["x"],"list_mode":false,"regex":"[A-Z]{2}-\\d+","alert":"Two letters and a number"})");
    struct Case {
        QString text;
        bool ok;
        std::string value;
    };
    ctrls->value = "AB-1";
    ctrls->loadDeps(&part);
    EXPECT_EQ(ctrls->editCtrl()->text(), QStringLiteral("AB-1"));
    EXPECT_TRUE(ctrls->editCtrl()->isTextValid());
    // AB-12 fits. ab-12 fails on its small letters and AB- on the missing digit, and both leave
    // the value empty.
    for (const Case& c : {Case{QStringLiteral("AB-12"), true, "AB-12"}, Case{QStringLiteral("ab-12"), false, ""},
                          Case{QStringLiteral("AB-"), false, ""}}) {
        ctrls->editCtrl()->setText(c.text);
        EXPECT_EQ(ctrls->readValue(), c.ok) << c.text.toStdString();
        EXPECT_EQ(ctrls->value, c.value);
        // The text colour follows the last check, black for valid and red for invalid.
        EXPECT_EQ(ctrls->editCtrl()->textColor(), c.ok ? QColor(0, 0, 0) : QColor(255, 11, 11));
    }
    // An empty value empties the edit.
    ctrls->value.clear();
    ctrls->loadDeps(&part);
    EXPECT_EQ(ctrls->editCtrl()->text(), QString());
}

TEST_F(DepsGiven, TenThousandDepartmentsAndNamesThatAreNoUtf8)
{
    make(true);
    json::Array vals;
    // Handed over in descending order, so the sort has work to do. Adding 100000 gives each number
    // six digits, which makes the text order equal the numeric order.
    for (int i = 9999; i >= 0; --i)
        vals.push_back(json::Value("Dept " + std::to_string(100000 + i)));
    // The byte FF occurs in no valid UTF-8 text.
    vals.push_back(json::Value(std::string("Bad \xFF name")));
    json::Object obj;
    obj["vals"] = vals;
    obj["list_mode"] = true;
    ctrls->value = "Bad \xFF name";
    // The unique pointer hands the part over to the controls, unlike loadDeps(), which is given a
    // plain pointer.
    ctrls->setDeps(std::make_unique<Cfg::Departments>(json::Value(obj), false));
    // Ten thousand numbered names, the one with the bad byte and the empty entry. Bad sorts before
    // Dept, so the numbered names fill rows 2 to 10001.
    ASSERT_EQ(ctrls->comboCtrl()->count(), 10002);
    EXPECT_EQ(ctrls->comboCtrl()->itemText(0), QString());
    EXPECT_EQ(ctrls->comboCtrl()->itemText(1), QStringLiteral("Bad \uFFFD name"));
    EXPECT_EQ(ctrls->comboCtrl()->itemText(2), QStringLiteral("Dept 100000"));
    EXPECT_EQ(ctrls->comboCtrl()->itemText(10001), QStringLiteral("Dept 109999"));
    // The row is found although its shown text has a replacement character, so the choice rests on
    // the stored name.
    EXPECT_EQ(ctrls->comboCtrl()->currentIndex(), 1);
    ASSERT_TRUE(ctrls->readValue());
    EXPECT_EQ(ctrls->value, "Bad \xFF name") << "the stored name keeps its bytes";
}

TEST(DepartmentAlias, TheAppPartsWordOrDepartment)
{
    // A missing part and an empty alias both fall back to the same word.
    EXPECT_EQ(departmentAlias(nullptr), QStringLiteral("department"));
    const Cfg::App empty(json::strToObject(R"({"dep_alias":""})"), false);
    EXPECT_EQ(departmentAlias(&empty), QStringLiteral("department"));
    const Cfg::App own(json::strToObject(R"({"dep_alias":"cost centre"})"), false);
    EXPECT_EQ(departmentAlias(&own), QStringLiteral("cost centre"));
}

} // namespace

// The value-bound combo boxes and buttons on their own, each bound to one field value:
// own and inherited looks, "Use Parent Node Value", commits, the show_ctrls switch and the
// type-ahead of fixed lists.
#include "preview/config/forms/IntText.h"
#include "preview/config/forms/ValueUIButton.h"
#include "preview/config/forms/ValueUICombo.h"
#include "preview/config/tests/RunningUser.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <climits>
#include <functional>

namespace {

using cfgtreetest::RunningUser;
using namespace CfgUI;

// The text colour expected for an own value or a pending edit.
const QColor kBlue(0, 0, 255);
// The show_ctrls switch that the combos under test are tied to; a test hides them by passing it to
// RunningUser.
constexpr int kBit = 30;

QColor comboText(const ValueUICombo& combo) { return combo.lineEdit()->palette().color(QPalette::Text); }
bool offersParent(const ValueUICombo& combo)
{
    // The parent item is recognised by its data, not its text, and is looked for only in the last
    // place.
    return combo.count() > 0 && combo.itemData(combo.count() - 1).toInt() == USE_PARENT_DATA;
}

// One combo type: its list (fixed lists), the parent's value, and the user's edit that
// makes the other value.
template <class T>
void exerciseCombo(const char* type, QWidget& window, QLabel& label, QStringList items, T parentValue, T edited,
                   const std::function<void(ValUI<T>&)>& userEdits)
{
    SCOPED_TRACE(type);
    ValUI<T> combo(kBit, &label, &window);
    combo.addItems(items);
    combo.show();

    // An inherited value: the parent's value, normal colour, no parent item.
    Cfg::Value<T> value{parentValue, true};
    // The combo keeps working on this value: later commits are checked by reading it, not the
    // combo.
    combo.bind(&value);
    EXPECT_NE(comboText(combo), kBlue);
    EXPECT_FALSE(offersParent(combo));
    EXPECT_FALSE(combo.changed());

    // The first edit: blue, and the parent item is offered.
    userEdits(combo);
    EXPECT_TRUE(combo.changed());
    EXPECT_EQ(comboText(combo), kBlue);
    EXPECT_TRUE(offersParent(combo));

    // Choosing the parent item on the inherited value undoes the edit.
    combo.setCurrentIndex(combo.count() - 1);
    // Qt emits activated only for a user's choice, not for setCurrentIndex, so the test emits it
    // to stand in for the user.
    emit combo.activated(combo.count() - 1);
    EXPECT_FALSE(combo.changed());
    EXPECT_FALSE(offersParent(combo));
    EXPECT_NE(comboText(combo), kBlue);
    // Nothing is pending after the undo, so this commit must leave the value alone. Passing the
    // edited value as the parent's would expose a commit that copies it anyway.
    combo.commitValue(edited);
    EXPECT_EQ(value, (Cfg::Value<T>{parentValue, true}));

    // The edit committed: own.
    userEdits(combo);
    combo.commitValue(parentValue);
    // A pending edit wins over the argument: for the int case, typing 12 and committing with the
    // parent's 2 stores 12 and clears the inherited flag.
    EXPECT_EQ(value, (Cfg::Value<T>{edited, false}));
    EXPECT_FALSE(combo.changed());

    // Shown again as own: the parent item is there; choosing and committing it copies the
    // parent's value and marks it inherited, whatever the text shows.
    combo.bind(&value);
    EXPECT_EQ(comboText(combo), kBlue);
    ASSERT_TRUE(offersParent(combo));
    combo.setCurrentIndex(combo.count() - 1);
    emit combo.activated(combo.count() - 1);
    // Free text is changed to "7" after the parent was chosen, to show that the commit takes the
    // parent's value and not the text. A fixed list keeps its current text.
    combo.setEditText(combo.isFixedList() ? combo.currentText() : QStringLiteral("7"));
    EXPECT_TRUE(combo.changed());
    combo.commitValue(parentValue);
    EXPECT_EQ(value, (Cfg::Value<T>{parentValue, true}));
}

// A user's typing in a free-text combo.
template <class T>
std::function<void(ValUI<T>&)> typing(const QString& text)
{
    // Selecting everything first makes the keys replace the shown text; otherwise "12" would be
    // added to the "2" already there. The text is captured by value because the function outlives
    // the argument.
    return [text](ValUI<T>& combo) {
        combo.lineEdit()->selectAll();
        QTest::keyClicks(combo.lineEdit(), text);
    };
}

// A user's choice of an item in a fixed list.
template <class T>
std::function<void(ValUI<T>&)> choosing(int index)
{
    return [index](ValUI<T>& combo) {
        combo.setCurrentIndex(index);
        emit combo.activated(index);
    };
}

TEST(ValueCombos, OwnInheritedAndTheParentItemForEveryType)
{
    RunningUser user;
    QWidget window;
    QLabel label(QStringLiteral("Label"), &window);
    // The free-text types pass no items, and the typed text has to read back as the edited value:
    // "12" becomes 12.
    exerciseCombo<int>("int", window, label, {}, 2, 12, typing<int>("12"));
    exerciseCombo<std::string>("string", window, label, {}, "http://parent", "http://own", typing<std::string>("http://own"));
    exerciseCombo<bool>("bool", window, label, {"No", "Yes"}, false, true, choosing<bool>(1));
    // An item's position stands for its value in a fixed list, so index 3, "Always P", must be
    // committed as ALWAYS_PRIORITY. Reordering the items would break that.
    exerciseCombo<Cfg::PriorityDelivery>("priority delivery", window, label, {"Disabled", "Priority", "Regular", "Always P", "Always R"},
                                         Cfg::PriorityDelivery::DISABLED, Cfg::PriorityDelivery::ALWAYS_PRIORITY,
                                         choosing<Cfg::PriorityDelivery>(3));
    exerciseCombo<Cfg::Deviation>("deviation", window, label, {"Strict", "Loose", "Exact"}, Cfg::Deviation::STRICT,
                                  Cfg::Deviation::EXACT, choosing<Cfg::Deviation>(2));
}

TEST(ValueCombos, ProgramSetValuesNeverMarkAChange)
{
    RunningUser user;
    QWidget window;
    ValUI<std::string> free(kBit, nullptr, &window);
    ValUI<bool> fixed(kBit, nullptr, &window);
    fixed.addItems({"No", "Yes"});
    Cfg::Value<std::string> text{"a", false};
    Cfg::Value<bool> flag{true, false};
    free.bind(&text);
    fixed.bind(&flag);
    free.selectText(QStringLiteral("other"));
    free.setEditText(QStringLiteral("again"));
    // The flag is true and shows "Yes", so this really moves the selection, yet without activated
    // it does not count as an edit.
    fixed.setCurrentIndex(0);
    EXPECT_FALSE(free.changed());
    EXPECT_FALSE(fixed.changed());
}

TEST(ValueCombos, AFreeTextListHoldsOnlyTheParentItem)
{
    RunningUser user;
    QWidget window;
    ValUI<std::string> combo(kBit, nullptr, &window);
    window.show();
    Cfg::Value<std::string> value{"own", false};
    // These items must be gone once the list is opened: a free-text combo offers nothing but the
    // parent item.
    combo.addItems({"x", "y"});
    combo.bind(&value);
    combo.showPopup();
    ASSERT_EQ(combo.count(), 1);
    EXPECT_EQ(combo.itemText(0), QString::fromLatin1(USE_PARENT_VALUE));
    // Opening the list must not put the parent item's text in place of the value.
    EXPECT_EQ(combo.currentText(), QStringLiteral("own"));
    combo.hidePopup();

    // The root's forms have no parent to offer.
    combo.setHasParent(false);
    // The new setting is followed by a fresh bind, after which the opened list is empty.
    combo.bind(&value);
    combo.showPopup();
    EXPECT_EQ(combo.count(), 0);
    combo.hidePopup();
}

TEST(ValueCombos, IntTextCommitsItsNumberOrZeroClampedToInt)
{
    struct Case {
        const char* text;
        int value;
    };
    // Leading digits count and the rest is dropped, so "7x" gives 7, while text with no number
    // gives 0. Numbers too long for int stop at its limits instead of wrapping round.
    for (const Case& c : {Case{"12", 12}, Case{"abc", 0}, Case{"", 0}, Case{"-3", -3}, Case{"7x", 7},
                          Case{"123456789012345678901234567890", INT_MAX},
                          Case{"-123456789012345678901234567890", INT_MIN}, Case{" 42", 42}}) {
        EXPECT_EQ(intFromText(c.text), c.value) << c.text;
    }
    RunningUser user;
    QWidget window;
    ValUI<int> combo(kBit, nullptr, &window);
    Cfg::Value<int> value{5, false};
    combo.bind(&value);
    // Letters cannot be typed; pasted or set text still commits as a number.
    QTest::keyClicks(combo.lineEdit(), "ab");
    EXPECT_FALSE(combo.changed());
    // QLineEdit::setText does not report a user's edit, so the change is marked by hand on the
    // next line.
    combo.lineEdit()->setText(QStringLiteral("letters"));
    combo.markChanged();
    // The 9 is the parent's value and must not be used: the pending text "letters" is committed as
    // an own 0.
    combo.commitValue(9);
    EXPECT_EQ(value, (Cfg::Value<int>{0, false}));
}

TEST(ValueCombos, AnOffSwitchHidesTheControlAndItsLabel)
{
    RunningUser user({kBit});
    QWidget window;
    QLabel label(QStringLiteral("Auto-update Status"), &window);
    ValUI<int> combo(kBit, &label, &window);
    // A child is visible only when its window is, so without this the checks for hidden controls
    // would pass for any control.
    window.show();
    // An own and an inherited value are both tried, since neither may bring the control back.
    for (Cfg::Value<int> value : {Cfg::Value<int>{3, false}, Cfg::Value<int>{4, true}}) {
        combo.bind(&value);
        EXPECT_FALSE(combo.isVisible());
        EXPECT_FALSE(label.isVisible());
    }
    // The neighbouring switch is still on, which shows that one switch hides only the controls
    // tied to it.
    ValUI<int> shown(kBit + 1, nullptr, &window);
    Cfg::Value<int> value{1, false};
    shown.bind(&value);
    EXPECT_TRUE(shown.isVisible());
}

TEST(ValueCombos, TypeAheadInAFixedList)
{
    RunningUser user;
    QWidget window;
    ValUI<Cfg::Deviation> combo(kBit, nullptr, &window);
    combo.addItems({"Strict", "Loose", "Lower", "Exact"});
    window.show();
    Cfg::Value<Cfg::Deviation> value{Cfg::Deviation::STRICT, true};
    combo.bind(&value);
    combo.setFocus();
    // "lo" fits both "Loose" and "Lower", and the earlier item is taken; adding "w" leaves only
    // "Lower", at index 2.
    QTest::keyClicks(combo.lineEdit(), "lo");
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_TRUE(combo.changed());
    QTest::keyClicks(combo.lineEdit(), "w");
    EXPECT_EQ(combo.currentIndex(), 2);
    // Three backspaces take back "low", and the selection returns to "Strict", the bound value.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(combo.lineEdit(), Qt::Key_Backspace);
    EXPECT_EQ(combo.currentIndex(), 0);
    combo.hidePopup();
}

TEST(ValueButtons, OwnPendingAndInheritedLooks)
{
    RunningUser user;
    QWidget window;
    const QColor normal = window.palette().color(QPalette::Active, QPalette::ButtonText);

    ValueUIBtn<std::string> email(27, QStringLiteral("Register Node..."), &window);
    ValueUIBtn<Cfg::ShowCtrls> switches(0, QStringLiteral("Controls..."), &window);
    ValueUIBtn<Cfg::Rect> area(0, QStringLiteral("Print Area..."), &window);
    window.show();

    Cfg::Value<std::string> mail{"parent@example.com", true};
    email.bind(&mail);
    EXPECT_EQ(email.textColour(), normal);
    // Writing through the returned reference makes the edit pending, and the colour follows
    // without a commit.
    email.pendingValue() = "own@example.com";
    EXPECT_EQ(email.textColour(), kBlue);
    email.chooseParent();
    EXPECT_EQ(email.textColour(), normal);
    // With the parent chosen, the commit stores its argument as the inherited value.
    email.commit("parent@example.com");
    EXPECT_EQ(mail, (Cfg::Value<std::string>{"parent@example.com", true}));
    email.pendingValue() = "own@example.com";
    // An own value is pending, so the parent's value passed here has no effect.
    email.commit("ignored");
    EXPECT_EQ(mail, (Cfg::Value<std::string>{"own@example.com", false}));
    EXPECT_EQ(email.textColour(), kBlue);

    Cfg::Value<Cfg::ShowCtrls> shown{{}, false};
    switches.bind(&shown);
    EXPECT_EQ(switches.textColour(), kBlue);
    switches.pendingValue().set(5);
    switches.commit({});
    EXPECT_TRUE(shown.value.test(5));
    EXPECT_FALSE(shown.inherited);

    Cfg::Value<Cfg::Rect> rect{{1, 2, 3, 4}, false};
    area.bind(&rect);
    area.chooseParent();
    // The own rectangle 1, 2, 3, 4 gives way to the parent's 0, 0, 10, 10, because the parent was
    // chosen before the commit.
    area.commit(Cfg::Rect{0, 0, 10, 10});
    EXPECT_EQ(rect, (Cfg::Value<Cfg::Rect>{Cfg::Rect{0, 0, 10, 10}, true}));
    EXPECT_EQ(area.textColour(), normal);

    area.setEnabled(false);
    EXPECT_EQ(area.textColour(), window.palette().color(QPalette::Disabled, QPalette::ButtonText));

    // Hot while the pointer is over it.
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    // sendEvent delivers the event before it returns, so the state can be checked at once and no
    // real pointer is needed.
    QCoreApplication::sendEvent(&email, &enter);
    EXPECT_TRUE(email.hot());
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&email, &leave);
    EXPECT_FALSE(email.hot());
}

TEST(ValueButtons, RadioGroupAndTheSwitch)
{
    // Switch 12 matters only to the last button; the radio group uses switch 0, which stays on.
    RunningUser user({12});
    QWidget window;
    const QColor normal = window.palette().color(QPalette::Active, QPalette::ButtonText);
    // Both buttons share this group, which is bound to the value once for the two of them; each
    // button carries the value it stands for.
    auto group = std::make_shared<Impl_::RadioGroup>();
    group->showCtrlsBit = 0;
    Impl_::RadBtn<bool> yes(group, true, QStringLiteral("Yes"), &window);
    Impl_::RadBtn<bool> no(group, false, QStringLiteral("No"), &window);
    window.show();

    Cfg::Value<bool> value{true, true};
    group->bind(&value);
    EXPECT_TRUE(yes.isCheckedItem());
    EXPECT_EQ(yes.textColour(), normal); // inherited
    // The click makes false a pending own value, so "No" turns blue although the bound value was
    // inherited.
    QTest::mouseClick(&no, Qt::LeftButton);
    EXPECT_TRUE(no.isCheckedItem());
    EXPECT_EQ(no.textColour(), kBlue);
    EXPECT_EQ(yes.textColour(), normal); // not checked

    // Hidden for good when the switch is off, whatever it is bound to.
    ValueUIBtn<std::string> hidden(12, QStringLiteral("Register Node..."), &window);
    Cfg::Value<std::string> mail{"x", false};
    hidden.bind(&mail);
    EXPECT_FALSE(hidden.isVisible());
}

} // namespace

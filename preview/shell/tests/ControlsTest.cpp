// The validating edits, the image button and the three-way clean-up question.
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/controls/BtnLook.h"
#include "preview/shell/controls/CBtnImg.h"
#include "preview/shell/controls/CEditValid.h"
#include "preview/shell/controls/CleanDBMsgDlg.h"
#include "preview/shell/controls/PatternCheck.h"

#include "tests/support/gui/GuiWait.h"

#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

// One row of the validation table. The name becomes part of the test's name, so it must be unique
// and consist of letters, digits and underscores.
struct PatternCase {
    const char* name;
    // Raw bytes and not a QString, because one row needs a pattern that is not valid UTF-8.
    std::string pattern;
    QString text;
    bool valid;
};

class EditValidTable : public ::testing::TestWithParam<PatternCase> {};

TEST_P(EditValidTable, ColoursTheTextByAWholeMatch)
{
    const PatternCase& c = GetParam();
    // The edit is given a pointer into the parameter, which gtest keeps alive for the whole test.
    CEditValid line(nullptr, &c.pattern);
    line.setText(c.text);
    EXPECT_EQ(line.isTextValid(), c.valid);
    // The single-line edit shows its verdict in the palette's text colour, the multi-line one in
    // its textColor.
    EXPECT_EQ(line.palette().color(QPalette::Text), c.valid ? PatternCheck::NORMAL_TEXT : PatternCheck::INVALID_TEXT);

    CEditValidMulti multi(nullptr, &c.pattern);
    multi.setPlainText(c.text);
    EXPECT_EQ(multi.isTextValid(), c.valid);
    // The numbers are written out here, so a changed colour constant in PatternCheck fails the
    // test as well.
    EXPECT_EQ(multi.textColor(), c.valid ? QColor(0, 0, 0) : QColor(255, 11, 11));
}

// A match has to cover the whole text: \d finds a digit in "123" but takes one of three
// characters, so that row is invalid. The non-ASCII row cuts its text to "Züric", which is five
// code points but six bytes in UTF-8, so \w{5} fits only when code points are counted. A pattern
// that does not compile is invalid for an empty text too, and the byte 0xff can never occur in
// UTF-8.
INSTANTIATE_TEST_SUITE_P(
    Cases, EditValidTable,
    ::testing::Values(PatternCase{"EmptyPatternAcceptsText", "", QStringLiteral("anything at all"), true},
                      PatternCase{"EmptyPatternAcceptsEmpty", "", QString(), true},
                      PatternCase{"DigitsMatch", "\\d+", QStringLiteral("12"), true},
                      PatternCase{"TrailingLetterFails", "\\d+", QStringLiteral("12a"), false},
                      PatternCase{"PartialMatchIsNoMatch", "\\d", QStringLiteral("123"), false},
                      PatternCase{"NonAsciiByCodePoint", "\\w{5}", QStringLiteral("Z\u00fcrich").left(5), true},
                      PatternCase{"BrokenPatternIsRed", "([0-9", QStringLiteral("12"), false},
                      PatternCase{"BrokenPatternRedEvenEmpty", "(", QString(), false},
                      PatternCase{"PatternNotUtf8IsRed", std::string("\xff+"), QStringLiteral("a"), false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EditValid, WindowsLineBreaksAreMatchedAsLineFeeds)
{
    const std::string pattern = "a\\nb";
    PatternCheck check(&pattern);
    EXPECT_TRUE(check.matches(QStringLiteral("a\r\nb")));
    EXPECT_TRUE(check.matches(QStringLiteral("a\nb")));
    // Only the pair is turned into a line feed; a lone carriage return stays as it is and does not
    // match.
    EXPECT_FALSE(check.matches(QStringLiteral("a\rb")));
    // A line feed alone in the pattern does not take the carriage return.
    const std::string strict = "a\\r\\nb";
    check.setPattern(&strict);
    // By the time it is matched the text is a, line feed, b, so a pattern that asks for a carriage
    // return cannot match it.
    EXPECT_FALSE(check.matches(QStringLiteral("a\r\nb")));
}

TEST(EditValid, FollowsTheOwnersPatternWhenItChanges)
{
    std::string pattern = "\\d+";
    CEditValid edit(nullptr, &pattern);
    edit.setText(QStringLiteral("abc"));
    EXPECT_FALSE(edit.isTextValid());
    // Changes the string that the edit points to. The edit gets no signal of this, so revalidate
    // has to follow each change.
    pattern = "[a-c]+";
    edit.revalidate();
    EXPECT_TRUE(edit.isTextValid());
    pattern = "(";
    edit.revalidate();
    EXPECT_FALSE(edit.isTextValid());
    // An empty pattern accepts the same "abc" that the broken one refused.
    pattern.clear();
    edit.revalidate();
    EXPECT_TRUE(edit.isTextValid());
    // No pattern at all accepts every text, just like an empty one.
    edit.setPattern(nullptr);
    EXPECT_TRUE(edit.isTextValid());
}

TEST(EditValid, CatastrophicBacktrackingIsRedWithoutThrowing)
{
    // The nested repeats can split a run of a's in exponentially many ways, and without a final b
    // each of them fails. If the library gives up with an exception, matchesUtf8 answers "no
    // match", so the text is invalid either way.
    const std::string pattern = "(a+)+b";
    CEditValid edit(nullptr, &pattern);
    ASSERT_NO_THROW(edit.setText(QString(10000, QLatin1Char('a'))));
    EXPECT_FALSE(edit.isTextValid());
    // It keeps working afterwards.
    edit.setText(QStringLiteral("aab"));
    EXPECT_TRUE(edit.isTextValid());
}

// ---- the image button

struct LookCase {
    // Becomes part of the test's name, with the same limits as in PatternCase.
    const char* name;
    BtnState state;
    BtnIcon icon;
    BtnFrame frame;
    bool shifted;
};

// Builds a state from pointers to the flags that are on; by default the button has its first icon
// only. For example, st({&B::hovered}, true, true) is a hovered button with both icons. The icon
// flags are set last, so the two arguments win over an icon flag in the list.
BtnState st(std::initializer_list<bool BtnState::*> on, bool first = true, bool normal = false)
{
    BtnState s;
    for (bool BtnState::*flag : on)
        s.*flag = true;
    s.hasFirstIcon = first;
    s.hasNormalIcon = normal;
    return s;
}

class BtnLookTable : public ::testing::TestWithParam<LookCase> {};

TEST_P(BtnLookTable, ChoosesIconAndFrame)
{
    const LookCase& c = GetParam();
    const BtnLook look = btnLookFor(c.state);
    EXPECT_EQ(look.icon, c.icon);
    EXPECT_EQ(look.frame, c.frame);
    EXPECT_EQ(look.shifted, c.shifted);
    // These two follow the disabled flag alone, so the table has no columns for them.
    EXPECT_EQ(look.iconDisabled, c.state.disabled);
    EXPECT_EQ(look.textEmbossed, c.state.disabled);
}

using B = BtnState;
// Pressing wins over hovering: the frame is sunken and not raised. Only a pressed push button
// shifts its content; a check box that is ticked or pressed sinks without a shift. As st can only
// switch flags on, the last row clears drawBorder in a lambda.
INSTANTIATE_TEST_SUITE_P(
    Cases, BtnLookTable,
    ::testing::Values(
        // Only the first icon: it shows in every state.
        LookCase{"FirstOnlyResting", st({}), BtnIcon::First, BtnFrame::None, false},
        LookCase{"FirstOnlyHovered", st({&B::hovered}), BtnIcon::First, BtnFrame::Raised, false},
        LookCase{"FirstOnlyPressed", st({&B::hovered, &B::pressed}), BtnIcon::First, BtnFrame::Sunken, true},
        LookCase{"FirstOnlyDisabled", st({&B::disabled}), BtnIcon::First, BtnFrame::None, false},
        // Both icons: the normal one until the mouse is over the button.
        LookCase{"BothResting", st({}, true, true), BtnIcon::Normal, BtnFrame::None, false},
        LookCase{"BothFocused", st({&B::focused}, true, true), BtnIcon::Normal, BtnFrame::None, false},
        LookCase{"BothHovered", st({&B::hovered}, true, true), BtnIcon::First, BtnFrame::Raised, false},
        LookCase{"BothPressed", st({&B::pressed}, true, true), BtnIcon::First, BtnFrame::Sunken, true},
        LookCase{"BothDisabled", st({&B::disabled}, true, true), BtnIcon::Normal, BtnFrame::None, false},
        // A check box keeps its normal icon while hovered and goes down when ticked.
        LookCase{"CheckHovered", st({&B::checkBoxMode, &B::hovered}, true, true), BtnIcon::Normal, BtnFrame::Raised,
                 false},
        LookCase{"CheckTicked", st({&B::checkBoxMode, &B::checkState}, true, true), BtnIcon::First, BtnFrame::Sunken,
                 false},
        LookCase{"CheckPressed", st({&B::checkBoxMode, &B::pressed}, true, true), BtnIcon::First, BtnFrame::Sunken,
                 false},
        // No icon at all: the text alone.
        LookCase{"NoIconHovered", st({&B::hovered}, false, false), BtnIcon::None, BtnFrame::Raised, false},
        // Without the border nothing frames it in flat mode.
        LookCase{"NoBorderHovered", [] { BtnState s = st({&B::hovered}); s.drawBorder = false; return s; }(),
                 BtnIcon::First, BtnFrame::None, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BtnImg, HotColoursWhileHoveredOrDown)
{
    EXPECT_EQ(btnLookFor(st({&B::hovered})).background, BtnColours::Hot);
    EXPECT_EQ(btnLookFor(st({&B::focused})).background, BtnColours::Focused);
    EXPECT_EQ(btnLookFor(st({})).background, BtnColours::Normal);
    // A tick alone is enough for the hot text colour, without the mouse over the button.
    EXPECT_EQ(btnLookFor(st({&B::checkBoxMode, &B::checkState})).text, BtnColours::Hot);
}

constexpr int kHotIcon = 9001;
constexpr int kNormalIcon = 9002;
// Has to stay a number for which no icon can be loaded.
constexpr int kMissingIcon = 9999;

TEST(BtnImg, IconsThatDoNotLoadAreDropped)
{
    CBtnImg button;
    button.setText(QStringLiteral("Print"));
    EXPECT_EQ(button.setIcon(kHotIcon, kNormalIcon), 0);
    EXPECT_TRUE(button.state().hasFirstIcon);
    EXPECT_TRUE(button.state().hasNormalIcon);
    // A failed load also drops the icons set before, so the button does not keep showing an old
    // one.
    EXPECT_NE(button.setIcon(kMissingIcon), 0);
    EXPECT_FALSE(button.state().hasFirstIcon);
    // The first icon can be loaded, but the missing second one makes the whole call fail and the
    // button ends up with neither.
    EXPECT_NE(button.setIcon(kHotIcon, kMissingIcon), 0);
    EXPECT_FALSE(button.state().hasFirstIcon);
    EXPECT_FALSE(button.state().hasNormalIcon);
    EXPECT_EQ(btnLookFor(button.state()).icon, BtnIcon::None);
    // It still draws (its text) without icons.
    EXPECT_FALSE(button.grab().isNull());
}

TEST(BtnImg, HoverFollowsTheMouseInAndOut)
{
    qtmfc::AppBase app;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* button = new CBtnImg(&window);
    button->setText(QStringLiteral("Search"));
    ASSERT_EQ(button->setIcon(kHotIcon, kNormalIcon), 0);
    layout->addWidget(button);
    // Leaves an empty area below the button, so the mouse has somewhere inside the window to go
    // when it leaves the button.
    layout->addSpacing(80);
    window.resize(200, 160);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.activateWindow();

    EXPECT_EQ(btnLookFor(button->state()).icon, BtnIcon::Normal);
    QTest::mouseMove(button, button->rect().center());
    // Mouse moves reach the button through the event loop, so the hover state is waited for and
    // not read at once.
    EXPECT_TRUE(vltest::waitUntil([&] { return button->isHovered(); }));
    EXPECT_EQ(btnLookFor(button->state()).icon, BtnIcon::First);
    EXPECT_EQ(btnLookFor(button->state()).frame, BtnFrame::Raised);

    QTest::mouseMove(&window, QPoint(100, 150));
    EXPECT_TRUE(vltest::waitUntil([&] { return !button->isHovered(); }));
    EXPECT_EQ(btnLookFor(button->state()).icon, BtnIcon::Normal);

    // Disabling ends the hover.
    QTest::mouseMove(button, button->rect().center());
    ASSERT_TRUE(vltest::waitUntil([&] { return button->isHovered(); }));
    // The pointer is still over the button, so disabling alone has to end the hover, and at once:
    // the next line does not wait.
    button->setEnabled(false);
    EXPECT_FALSE(button->isHovered());
}

TEST(BtnImg, CheckBoxModeTogglesOnClickAndTakesCheckStates)
{
    CBtnImg check(nullptr, true);
    check.setText(QStringLiteral("Colour"));
    EXPECT_EQ(check.getCheck(), CBtnImg::UNCHECKED);
    // There is no third state: an indeterminate check is stored as checked.
    check.setCheck(CBtnImg::INDETERMINATE);
    EXPECT_EQ(check.getCheck(), CBtnImg::CHECKED);
    // Back to a known start, so the first click has to tick and the second has to untick.
    check.setCheck(CBtnImg::UNCHECKED);
    QTest::mouseClick(&check, Qt::LeftButton);
    EXPECT_EQ(check.getCheck(), CBtnImg::CHECKED);
    QTest::mouseClick(&check, Qt::LeftButton);
    EXPECT_EQ(check.getCheck(), CBtnImg::UNCHECKED);

    // A push button ignores check states.
    CBtnImg push;
    push.setCheck(CBtnImg::CHECKED);
    EXPECT_EQ(push.getCheck(), CBtnImg::UNCHECKED);
    // A click does not toggle a push button either.
    QTest::mouseClick(&push, Qt::LeftButton);
    EXPECT_EQ(push.getCheck(), CBtnImg::UNCHECKED);
}

TEST(BtnImg, TooltipAndDefaultMark)
{
    qtmfc::AppBase app;
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* edit = new CEditValid(&window);
    auto* button = new CBtnImg(&window);
    layout->addWidget(edit);
    layout->addWidget(button);
    button->setTooltip(QStringLiteral("Search the mailings <of this user>"));
    // The angle brackets are escaped in the stored tip, so they are shown as text and not taken
    // for a tag.
    EXPECT_TRUE(button->toolTip().contains(QStringLiteral("Search the mailings &lt;of this user&gt;")));
    button->setTooltip(QString(300, QLatin1Char('x')));
    EXPECT_TRUE(button->toolTip().contains(QStringLiteral("width=\"400\""))) << "long tips wrap at 400 pixels";

    int clicks = 0;
    QObject::connect(button, &QToolButton::clicked, [&] { ++clicks; });
    window.show();
    edit->setFocus();
    // Return is typed in the edit and not on the button, so a click can only come from the default
    // mark.
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(clicks, 0) << "no default mark yet";
    button->setDefaultMark(true);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(clicks, 1);
    // The mark stays set, which leaves the disabled state as the only reason why the count remains
    // at 1.
    button->setEnabled(false);
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(clicks, 1) << "a disabled button is not pressed";
}

// ---- the clean-up question

TEST(CleanDBMsg, EachButtonEndsWithItsOwnNumber)
{
    qtmfc::AppBase app;
    // The buttons are named by the decimal text of their results: "6" is IDYES, "7" is IDNO and
    // "2" is IDCANCEL. The first entry spells out std::pair to fix the element type for the other
    // two.
    for (const auto& [button, result] : {std::pair{"6", qtmfc::IDYES}, {"7", qtmfc::IDNO}, {"2", qtmfc::IDCANCEL}}) {
        CleanDBMsgDlg dialog(CleanDBMsgDlg::BACKUP_CLEAN_DB_ID);
        EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Backup & Clean Database"));
        // In a button's text a single & marks the shortcut key, so a visible one is written twice;
        // the window title needs just one.
        EXPECT_EQ(dialog.findChild<QPushButton*>("6")->text(), QStringLiteral("Backup && Clean"));
        EXPECT_EQ(dialog.findChild<QPushButton*>("7")->text(), QStringLiteral("Clean Only"));
        // A copy for the lambda, since C++17 does not let it capture a structured binding
        // directly.
        const std::string name = button;
        // Has to be set up before doModal, which returns only after the click has ended the
        // dialog.
        auto ran = vltest::whenModal([name](QWidget& w) { w.findChild<QPushButton*>(QString::fromStdString(name))->click(); });
        EXPECT_EQ(dialog.doModal(), result) << button;
        EXPECT_TRUE(*ran);
    }
    // A number that stands for no question of this dialog is refused in the constructor, before
    // anything can be shown.
    EXPECT_THROW(CleanDBMsgDlg(291), std::invalid_argument);
}

} // namespace

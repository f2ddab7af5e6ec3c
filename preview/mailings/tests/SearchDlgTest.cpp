// The search criteria dialog as a user works it: criteria enabled step by step, the
// operator lists, the department's alias, and the search object that OK makes.
#include "preview/mailings/CVLJobSearchDlg.h"

#include "outside/libVLDB/PackInfo.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLJobSearch.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScreenShots.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFontMetrics>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimeEdit>

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Dlg = CVLJobSearchDlg;

// Drives the dialog through its own widgets, looked up by control id, and judges the result by
// asking the returned search whether it matches made-up mailings. GoogleTest builds a new fixture
// for each test, so no choice made in one test carries over to the next.
class SearchDialog : public ::testing::Test {
protected:
    // TEST_F needs a default constructor, so the alias defaults to an empty text. A derived
    // fixture passes another one, because the dialog takes it only at construction here.
    explicit SearchDialog(const QString& alias = QString()) : dialog(nullptr, alias) {}
    template <class W = QWidget>
    W* at(int id)
    {
        // Widgets carry their control id in decimal as object name. findChild also filters by W,
        // so an id that exists with another widget type gives null too, and the failure then
        // prints the id.
        W* widget = dialog.findChild<W*>(QString::number(id));
        EXPECT_TRUE(widget) << id;
        return widget;
    }
    bool enabled(int id) { return at(id)->isEnabled(); }
    // QAbstractButton covers check boxes and push buttons alike. click() toggles and sends the
    // signals as a mouse click would, and does nothing on a disabled button, so the box has to be
    // open first.
    void click(int id) { at<QAbstractButton>(id)->click(); }
    void choose(int id, int index) { at<QComboBox>(id)->setCurrentIndex(index); }
    // Real key events pass through the line edit's validator, which setText() would bypass. The
    // digits-only check on the counts depends on this.
    void type(int id, const char* text) { QTest::keyClicks(at<QLineEdit>(id), QString::fromUtf8(text)); }
    std::shared_ptr<CVLJobSearch> ok()
    {
        // The button named "1" accepts the dialog. Accepting only hides it, so a test can go on
        // changing criteria and call this again for another search.
        dialog.findChild<QPushButton*>(QStringLiteral("1"))->click();
        EXPECT_EQ(dialog.result(), QDialog::Accepted);
        return dialog.search();
    }
    static Ipc::PackInfo summary(const std::string& folder, long status)
    {
        // Only folder and status vary here. Tests that need other page counts, letter counts or
        // times overwrite those members in the returned copy.
        return Ipc::PackInfo("ID1", folder, status, 1, 1, 1, 1700000000, 0, 0, "Letters", "", Ipc::UseInfos{}, "u=ann");
    }

    Dlg dialog;
};

TEST_F(SearchDialog, AttachmentAloneEnablesTheCommonCriteriaButNotTheLetterOnes)
{
    // Everything that must be closed while no folder or status box has been ticked.
    const int criteria[] = {Dlg::IDC_ANY_LOCAL,   Dlg::IDC_SUBMITTED,  Dlg::IDC_FROM,         Dlg::IDC_BEFORE,
                            Dlg::IDC_ATTR_LABEL,  Dlg::IDC_ATTR,       Dlg::IDC_ATTR_OP,      Dlg::IDC_ATTR_VALUE,
                            Dlg::IDC_IMPR_LABEL,  Dlg::IDC_IMPR_OP,    Dlg::IDC_IMPR_VALUE,   Dlg::IDC_LETTERS_LABEL,
                            Dlg::IDC_LETTERS_OP,  Dlg::IDC_FIELD_LABEL, Dlg::IDC_FIELD_NAME,  Dlg::IDC_FIELD_OP,
                            Dlg::IDC_FIELD_VALUE, Dlg::IDC_MATCH_CASE, Dlg::IDC_FROM_DATE,    Dlg::IDC_BEFORE_TIME};
    for (int id : criteria)
        EXPECT_FALSE(enabled(id)) << id;
    // These boxes are the way in, so they have to be open from the start.
    for (int id : {Dlg::IDC_DRAFT, Dlg::IDC_ATTACHMENT, Dlg::IDC_DELETED, Dlg::IDC_SELECT_ALL})
        EXPECT_TRUE(enabled(id)) << id;

    click(Dlg::IDC_ATTACHMENT);
    for (int id : {Dlg::IDC_ANY_LOCAL, Dlg::IDC_FROM, Dlg::IDC_BEFORE, Dlg::IDC_ATTR_LABEL, Dlg::IDC_ATTR,
                   Dlg::IDC_ATTR_OP, Dlg::IDC_IMPR_LABEL, Dlg::IDC_IMPR_OP})
        EXPECT_TRUE(enabled(id)) << id;
    // Nobody clicked this box: the dialog ticks it itself when the first choice opens it.
    EXPECT_TRUE(at<QCheckBox>(Dlg::IDC_ANY_LOCAL)->isChecked());
    // Two reasons keep these closed: the letter criteria wait for a letters folder, while the
    // impressions value and the date picker wait for their own operator or check box.
    for (int id : {Dlg::IDC_SUBMITTED, Dlg::IDC_LETTERS_LABEL, Dlg::IDC_LETTERS_OP, Dlg::IDC_FIELD_LABEL,
                   Dlg::IDC_FIELD_NAME, Dlg::IDC_FIELD_OP, Dlg::IDC_IMPR_VALUE, Dlg::IDC_FROM_DATE})
        EXPECT_FALSE(enabled(id)) << id;

    // A date box opens its pickers, the time of day only; unchecked it closes them.
    click(Dlg::IDC_FROM);
    EXPECT_TRUE(enabled(Dlg::IDC_FROM_DATE));
    EXPECT_TRUE(enabled(Dlg::IDC_FROM_TIME));
    // The limit is in whole seconds; a QTimeEdit left alone would go up to 23:59:59.999.
    EXPECT_EQ(at<QTimeEdit>(Dlg::IDC_FROM_TIME)->maximumTime(), QTime(23, 59, 59));
    click(Dlg::IDC_FROM);
    EXPECT_FALSE(enabled(Dlg::IDC_FROM_DATE));

    // Unchecking changes nothing; the letter criteria come with a letters folder.
    click(Dlg::IDC_ATTACHMENT);
    // No folder is ticked any more at this point, yet the criteria stay open: unticking does not
    // take back what ticking opened.
    EXPECT_TRUE(enabled(Dlg::IDC_ATTR));
    click(Dlg::IDC_DRAFT);
    EXPECT_TRUE(enabled(Dlg::IDC_LETTERS_OP));
    EXPECT_EQ(at<QComboBox>(Dlg::IDC_LETTERS_OP)->currentText(), QStringLiteral("is any value"));
    EXPECT_TRUE(enabled(Dlg::IDC_FIELD_NAME));
    EXPECT_EQ(at<QComboBox>(Dlg::IDC_FIELD_NAME)->currentText(), QString());
    // An empty field name leaves nothing for an operator to work on, so the operator waits until a
    // name is chosen.
    EXPECT_FALSE(enabled(Dlg::IDC_FIELD_OP));
}

TEST_F(SearchDialog, CompletedAloneSearchesItsFoldersAndStatuses)
{
    click(Dlg::IDC_COMPLETED);
    const auto search = ok();
    ASSERT_TRUE(search);
    // The vector comparison fixes the order of the words as well as their number.
    EXPECT_EQ(search->folderWords(), (std::vector<std::string>{"submit", "final"}));
    // The accepted statuses are tried in one of the two folders and the refused ones in the other,
    // so a refusal below comes from the status and not from the folder.
    for (long status : {-3L, -2L, -1L, 21L, 2L, 7L, 11L})
        EXPECT_TRUE(search->matchesSummary(summary("submit", status))) << status;
    for (long status : {100L, 101L, 102L, 105L, 120L, -4L, 3L, 0L})
        EXPECT_FALSE(search->matchesSummary(summary("final", status))) << status;
    // Status -3 was accepted in "submit" above, so here it is the folder alone that refuses.
    EXPECT_FALSE(search->matchesSummary(summary("upload", -3)));
}

TEST_F(SearchDialog, OkWithoutCriteriaGivesAnEmptySearch)
{
    const auto search = ok();
    ASSERT_TRUE(search);
    // With no box ticked the search covers all folders instead of none.
    EXPECT_EQ(search->folderWords(), CVLJobSearch::allFolderWords());
    EXPECT_TRUE(search->fieldOptions().empty());
    // True while the summary is enough to decide. The department search further down gives false,
    // since that needs the mailing itself.
    EXPECT_TRUE(search->noPackMeta());
    EXPECT_EQ(search->nextSearch(), nullptr);
    // 4242 is an arbitrary status, used to show that the status is not restricted either.
    for (const char* folder : {"new", "deleted", "final"})
        EXPECT_TRUE(search->matchesSummary(summary(folder, 4242))) << folder;
}

TEST_F(SearchDialog, OperatorListsFollowTheAttributeAndCountsTakeANumber)
{
    // The attribute and count criteria are closed until a folder is chosen.
    click(Dlg::IDC_OUTGOING);
    auto* op = at<QComboBox>(Dlg::IDC_ATTR_OP);
    // The order matters. The colour model comes straight before a text attribute, which shows that
    // its widened drop-down is narrowed again, and the last entry leaves a text attribute selected
    // for the step after the loop.
    const struct {
        int attribute;
        QStringList ops;
    } cases[] = {
        {0, {"is any value", "equals", "contains"}},
        {6, {"is any value", "equals", "contains"}},
        {Dlg::ATTR_DOUBLE_SIDED, {"is any value", "is set", "is not set"}},
        {Dlg::ATTR_COLOUR_MODEL,
         {"is any value", "is black & white", "is colour", "is first page color",
          "is first page color with color attachments", "is black & white with color attachments",
          "is full color with black & white attachments"}},
        {2, {"is any value", "equals", "contains"}},
    };
    for (const auto& c : cases) {
        choose(Dlg::IDC_ATTR, c.attribute);
        QStringList shown;
        for (int i = 0; i < op->count(); ++i)
            shown << op->itemText(i);
        EXPECT_EQ(shown, c.ops) << c.attribute;
        // Each change of attribute refills the list and falls back to "is any value", which in
        // turn keeps the value closed.
        EXPECT_EQ(op->currentIndex(), 0);
        EXPECT_FALSE(enabled(Dlg::IDC_ATTR_VALUE));
        // The last colour model operator is also the longest text, so a view at least this wide
        // shows the others too.
        const int longest = op->fontMetrics().horizontalAdvance(c.ops.back());
        if (c.attribute == Dlg::ATTR_COLOUR_MODEL)
            EXPECT_GE(op->view()->minimumWidth(), longest) << "the drop-down shows the whole text";
        else
            EXPECT_EQ(op->view()->minimumWidth(), 0);
    }
    // A text attribute's value opens with an operator; "double sided" has none.
    choose(Dlg::IDC_ATTR_OP, 2);
    EXPECT_TRUE(enabled(Dlg::IDC_ATTR_VALUE));
    // The operator is chosen after the attribute because changing the attribute resets it. Index 1
    // is now "is set", which says everything by itself and needs no value.
    choose(Dlg::IDC_ATTR, Dlg::ATTR_DOUBLE_SIDED);
    choose(Dlg::IDC_ATTR_OP, 1);
    EXPECT_FALSE(enabled(Dlg::IDC_ATTR_VALUE));

    // Counts: digits only, and the value opens with an operator.
    EXPECT_FALSE(enabled(Dlg::IDC_IMPR_VALUE));
    choose(Dlg::IDC_IMPR_OP, 2);
    EXPECT_TRUE(enabled(Dlg::IDC_IMPR_VALUE));
    // The letter is dropped and the digits around it stay, so "1a2" becomes 12.
    type(Dlg::IDC_IMPR_VALUE, "1a2");
    EXPECT_EQ(at<QLineEdit>(Dlg::IDC_IMPR_VALUE)->text(), QStringLiteral("12"));
    choose(Dlg::IDC_LETTERS_OP, 1);
    type(Dlg::IDC_LETTERS_VALUE, "3");

    // Three criteria now act together: double sided, impressions with operator 2 and 12, letters
    // with operator 1 and 3. The first is judged on the mailing, the two counts on the summary.
    const auto search = ok();
    ASSERT_TRUE(search);
    CVLJob twoSided("Two-sided");
    twoSided.packPreset.setDuplex(true);
    CVLJob oneSided("One-sided");
    EXPECT_TRUE(search->matchesMailing(twoSided));
    EXPECT_FALSE(search->matchesMailing(oneSided));
    // Folder and status fit the ticked box, which leaves the counts to decide.
    Ipc::PackInfo info = summary("upload", -3);
    info.pageCount = 13;
    info.docCount = 3;
    EXPECT_TRUE(search->matchesSummary(info));
    // 13 pages passed and 12 do not, so operator 2 means strictly more than the typed number.
    info.pageCount = 12;
    EXPECT_FALSE(search->matchesSummary(info));
    info.pageCount = 13;
    // The pages fit again and only the letters differ: 4 is refused where 3 passed, so operator 1
    // means equal.
    info.docCount = 4;
    EXPECT_FALSE(search->matchesSummary(info));
}

TEST_F(SearchDialog, ExtractedFieldCriteria)
{
    click(Dlg::IDC_DRAFT);
    auto* name = at<QComboBox>(Dlg::IDC_FIELD_NAME);
    auto* op = at<QComboBox>(Dlg::IDC_FIELD_OP);
    // "{any}" with "exists": any field with any value.
    name->setCurrentIndex(name->findText(QStringLiteral("{any}")));
    EXPECT_TRUE(op->isEnabled());
    EXPECT_EQ(op->currentText(), QStringLiteral("exists"));
    EXPECT_FALSE(enabled(Dlg::IDC_FIELD_VALUE));
    EXPECT_FALSE(enabled(Dlg::IDC_MATCH_CASE));
    {
        const auto search = ok();
        ASSERT_TRUE(search);
        const CVLJobSearch::FieldSearchOptions& field = search->fieldOptions();
        EXPECT_EQ(field.name, "");
        EXPECT_EQ(field.value, "");
        EXPECT_TRUE(field.substring);
    }
    // "postal" equals a value, match case cleared by the user.
    name->setCurrentIndex(name->findText(QStringLiteral("postal")));
    // Index 1 compares with a value, so the value box opens, and match case opens already ticked.
    op->setCurrentIndex(1);
    EXPECT_TRUE(enabled(Dlg::IDC_FIELD_VALUE));
    EXPECT_TRUE(at<QCheckBox>(Dlg::IDC_MATCH_CASE)->isChecked());
    type(Dlg::IDC_FIELD_VALUE, "Anna Lee");
    // The box is ticked at this point, so one click clears it.
    click(Dlg::IDC_MATCH_CASE);
    {
        const auto search = ok();
        const CVLJobSearch::FieldSearchOptions& field = search->fieldOptions();
        EXPECT_EQ(field.name, "postal");
        EXPECT_EQ(field.value, "Anna Lee");
        EXPECT_FALSE(field.substring);
        EXPECT_FALSE(field.matchCase);
    }
    // Back to no name: the operator goes back to "exists" and closes.
    name->setCurrentIndex(0);
    // Clearing the name undoes the operator chosen above as well as closing it, so no hidden
    // "equals" is left behind.
    EXPECT_FALSE(op->isEnabled());
    EXPECT_EQ(op->currentText(), QStringLiteral("exists"));
    EXPECT_FALSE(enabled(Dlg::IDC_FIELD_VALUE));
}

class AliasedSearchDialog : public SearchDialog {
protected:
    AliasedSearchDialog() : SearchDialog(QStringLiteral("Cost centre|cc|The centre that pays")) {}
};

TEST_F(AliasedSearchDialog, TheDepartmentsAliasShowsWholeAndStillSearchesTheDepartment)
{
    auto* attribute = at<QComboBox>(Dlg::IDC_ATTR);
    // The bars are not treated as separators: the alias stands as one text at the department's
    // index.
    EXPECT_EQ(attribute->itemText(Dlg::ATTR_DEPARTMENT), QStringLiteral("Cost centre|cc|The centre that pays"));
    EXPECT_EQ(attribute->count(), 9);
    click(Dlg::IDC_LETTERHEAD);
    choose(Dlg::IDC_ATTR, Dlg::ATTR_DEPARTMENT);
    choose(Dlg::IDC_ATTR_OP, 1);
    type(Dlg::IDC_ATTR_VALUE, "Sales");
    const auto search = ok();
    ASSERT_TRUE(search);
    CVLJob sales("Sales letters");
    sales.SetDepartment("Sales");
    CVLJob other("Other letters");
    // "Sales North" contains "Sales", so it would pass a "contains" search. Its refusal below
    // shows that operator 1 compares the whole department.
    other.SetDepartment("Sales North");
    EXPECT_TRUE(search->matchesMailing(sales));
    EXPECT_FALSE(search->matchesMailing(other));
    EXPECT_FALSE(search->noPackMeta());
}

TEST_F(SearchDialog, PrintingDatesAreTheDayAtMidnightPlusTheTimeOfDay)
{
    click(Dlg::IDC_OUTGOING);
    click(Dlg::IDC_FROM);
    click(Dlg::IDC_BEFORE);
    at<QDateEdit>(Dlg::IDC_FROM_DATE)->setDate(QDate(2026, 3, 1));
    at<QTimeEdit>(Dlg::IDC_FROM_TIME)->setTime(QTime(10, 30, 0));
    at<QDateEdit>(Dlg::IDC_BEFORE_DATE)->setDate(QDate(2026, 3, 2));
    at<QTimeEdit>(Dlg::IDC_BEFORE_TIME)->setTime(QTime(0, 0, 0));
    const auto search = ok();
    // QDateTime takes these as local time, so the expected seconds follow the time zone of the
    // machine running the test.
    const std::int64_t from = QDateTime(QDate(2026, 3, 1), QTime(10, 30)).toSecsSinceEpoch();
    const std::int64_t before = QDateTime(QDate(2026, 3, 2), QTime(0, 0)).toSecsSinceEpoch();
    // The start belongs to the range and the end does not. From 10:30 to midnight is 48600
    // seconds, so offsets 0 and 48599 are found, -1 and 48600 are not.
    const struct {
        std::int64_t time;
        bool found;
    } cases[] = {{from - 1, false}, {from, true}, {before - 1, true}, {before, false}};
    for (const auto& c : cases) {
        Ipc::PackInfo info = summary("upload", -3);
        info.time = c.time;
        EXPECT_EQ(search->matchesSummary(info), c.found) << c.time - from;
    }
}

// With VL_SCREENSHOT_DIR set (scripts/screenshots-preview.sh), the dialog filled in as a
// user would: dates, a status and a field.
TEST(AllPacksScreens, TheSearchDialogFilledIn)
{
    Dlg dialog(nullptr, QStringLiteral("Cost centre"));
    // The lookup is by name only, so each cast below must name the real type of the widget with
    // that id.
    const auto find = [&](int id) { return dialog.findChild<QWidget*>(QString::number(id)); };
    dialog.show();
    ASSERT_TRUE(vltest::waitUntil([&] { return dialog.isVisible(); }));
    // A folder has to be ticked before the date boxes and the field name can be used.
    static_cast<QCheckBox*>(find(Dlg::IDC_DRAFT))->click();
    static_cast<QCheckBox*>(find(Dlg::IDC_OUTGOING))->click();
    static_cast<QCheckBox*>(find(Dlg::IDC_ON_HOLD))->click();
    static_cast<QCheckBox*>(find(Dlg::IDC_FROM))->click();
    static_cast<QDateEdit*>(find(Dlg::IDC_FROM_DATE))->setDate(QDate(2026, 12, 1));
    static_cast<QTimeEdit*>(find(Dlg::IDC_FROM_TIME))->setTime(QTime(8, 0));
    static_cast<QCheckBox*>(find(Dlg::IDC_BEFORE))->click();
    static_cast<QDateEdit*>(find(Dlg::IDC_BEFORE_DATE))->setDate(QDate(2026, 12, 24));
    static_cast<QTimeEdit*>(find(Dlg::IDC_BEFORE_TIME))->setTime(QTime(18, 30));
    auto* name = static_cast<QComboBox*>(find(Dlg::IDC_FIELD_NAME));
    name->setCurrentIndex(name->findText(QStringLiteral("postal")));
    static_cast<QComboBox*>(find(Dlg::IDC_FIELD_OP))->setCurrentIndex(2);
    QTest::keyClicks(static_cast<QLineEdit*>(find(Dlg::IDC_FIELD_VALUE)), QStringLiteral("Main Street"));
    // Pending events are handled first so that the picture shows the final state of the widgets.
    vltest::drainEvents();
    EXPECT_TRUE(find(Dlg::IDC_FIELD_VALUE)->isEnabled());
    vltest::saveWindowsShot({&dialog}, "pv-search.png");
    dialog.reject();
}

} // namespace

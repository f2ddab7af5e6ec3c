// The letterhead list's rules without a widget: placeholders for chosen letterheads the
// database lacks, the options' texts, the menu's toggles, ticks and sorting.
#include "preview/wizard/attach/LtrhdRows.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Later than the 946684800 limit used below, so a record with this time shows a receipt text.
const std::int64_t Y2010 = 1262304000;

Ipc::PackInfo record(const std::string& id, const std::string& title, std::int64_t time)
{
    return Ipc::PackInfo(id, LtrhdRows::LETTERHEAD_STATUS, "letterhead", title, time);
}

Cfg::LetterheadInf chosen(const std::string& id)
{
    // Everything unlike a new row's options, so a copy is told from a default.
    Cfg::LetterheadInf inf(id, true, false, true, true, true);
    // One id, so the attachments column reads "1" rather than "Yes".
    inf.whichAttachments() = {"A1"};
    return inf;
}

// The list is indexed by column number, which lets a test replace a single column's text and
// compare the whole row.
QStringList rowTexts(const LtrhdRows& rows, std::size_t row)
{
    QStringList texts;
    for (int c = 0; c < LtrhdRows::COLUMN_COUNT; ++c)
        texts << rows.text(row, c);
    return texts;
}

std::vector<std::string> titles(const LtrhdRows& rows)
{
    std::vector<std::string> out;
    for (std::size_t i = 0; i < rows.size(); ++i)
        out.push_back(rows.record(i).title);
    return out;
}

TEST(LtrhdRows, FirstListingAddsUnknownRowsForChosenLetterheadsTheDatabaseLacks)
{
    LtrhdRows rows({chosen("GONE"), chosen("L1")});
    // L2 lies exactly on the receipt-time limit and L3 far below it, so both the boundary and an
    // early time are covered.
    rows.merge({record("L1", "Blue", Y2010), record("L2", "Old", 946684800), record("L3", "Older", 3600)});

    ASSERT_EQ(rows.size(), 4u);
    // GONE comes first among the chosen letterheads, yet its placeholder is added after the three
    // records, at row 3.
    EXPECT_EQ(rows.record(3).id, "GONE");
    EXPECT_EQ(rowTexts(rows, 3), (QStringList{"[unknown]", "", "Yes", "No", "1", "Yes", "Yes"}));
    EXPECT_TRUE(rows.ticked(3));
    EXPECT_EQ(rows.options(3), chosen("GONE"));

    EXPECT_TRUE(rows.ticked(0));
    EXPECT_FALSE(rows.text(0, LtrhdRows::RECEIVED).isEmpty());
    // Up to 2000-01-01 00:00:00 UTC a time is no receipt time.
    EXPECT_EQ(rows.text(1, LtrhdRows::RECEIVED), "");
    EXPECT_EQ(rows.text(2, LtrhdRows::RECEIVED), "");
    EXPECT_FALSE(rows.ticked(1));
    EXPECT_FALSE(rows.ticked(2));
}

TEST(LtrhdRows, ARowNeverChosenIsForLettersOnlyOnceTicked)
{
    LtrhdRows rows;
    rows.merge({record("L1", "Blue", Y2010)});
    rows.setTicked(0, true);
    // selected() is read only after this call, which gathers the ticked rows' options.
    rows.collectSelected();
    // Dropping the first two columns, subject and receipt time, leaves just the option texts.
    EXPECT_EQ(rowTexts(rows, 0).mid(2), (QStringList{"No", "Yes", "No", "No", "No"}));
    ASSERT_EQ(rows.selected().size(), 1u);
    EXPECT_EQ(rows.selected()[0], LtrhdRows::newRowOptions("L1"));
}

// Every column starts from a fresh set of rows. Toggling twice must restore the texts, and
// comparing whole rows shows up a toggle that touches a neighbouring column.
TEST(LtrhdRows, EachMenuToggleInvertsItsOwnColumnOnly)
{
    const int columns[] = {LtrhdRows::ALL_PAGES, LtrhdRows::LETTERS, LtrhdRows::FIRST_SECTION, LtrhdRows::ON_TOP};
    for (int column : columns) {
        LtrhdRows rows;
        rows.merge({record("L1", "Blue", Y2010)});
        rows.setTicked(0, true);
        const QStringList before = rowTexts(rows, 0);
        rows.toggle(0, column);
        QStringList expected = before;
        expected[column] = before[column] == "Yes" ? "No" : "Yes";
        EXPECT_EQ(rowTexts(rows, 0), expected) << column;
        EXPECT_TRUE(rows.ticked(0)) << column;
        rows.toggle(0, column);
        EXPECT_EQ(rowTexts(rows, 0), before) << column;
    }
    LtrhdRows rows;
    rows.merge({record("L1", "Blue", Y2010)});
    // The subject is no option, so toggling it is refused with an exception instead of being
    // ignored.
    EXPECT_THROW(rows.toggle(0, LtrhdRows::SUBJECT), std::invalid_argument);
}

TEST(LtrhdRows, SelectedAttachmentsShowTheirCountAndSurviveTurningOff)
{
    LtrhdRows rows;
    rows.merge({record("L1", "Blue", Y2010)});
    rows.setTicked(0, true);
    const std::vector<std::string> two{"A1", "A2"};
    rows.setAttachments(0, true, &two);
    EXPECT_EQ(rows.text(0, LtrhdRows::ATTACHMENTS), "2");
    // Turning attachments off passes no list, which leaves the earlier ids in place; only a
    // non-null list replaces them.
    rows.setAttachments(0, false, nullptr);
    EXPECT_EQ(rows.text(0, LtrhdRows::ATTACHMENTS), "No");
    EXPECT_EQ(rows.options(0).whichAttachments(), two);
    // All attachments again: an empty list reads "Yes".
    const std::vector<std::string> all;
    rows.setAttachments(0, true, &all);
    EXPECT_EQ(rows.text(0, LtrhdRows::ATTACHMENTS), "Yes");
}

// One direction is shared by all the columns. The first subject click sorts ascending and the
// second descending; the "Letters" click turns the direction back to ascending but leaves the rows
// alone. The first click on the receipt time therefore flips to descending, giving C (+3), b (+2),
// a (+1).
TEST(LtrhdRows, SortingFlipsOnEveryClickAndKeepsTicksAndOptions)
{
    LtrhdRows rows;
    rows.merge({record("L2", "b", Y2010 + 2), record("L1", "C", Y2010 + 3), record("L3", "a", Y2010 + 1)});
    // Row 2 is "a" at this point; the tick and the on-top option must follow that record wherever
    // sorting puts it.
    rows.setTicked(2, true);
    rows.toggle(2, LtrhdRows::ON_TOP);

    struct Step {
        int column;
        std::vector<std::string> titles;
    };
    // Byte order puts "C" before the lower-case titles; "Letters" flips the direction
    // without sorting.
    const Step steps[] = {
        {LtrhdRows::SUBJECT, {"C", "a", "b"}},
        {LtrhdRows::SUBJECT, {"b", "a", "C"}},
        {LtrhdRows::LETTERS, {"b", "a", "C"}},
        {LtrhdRows::RECEIVED, {"C", "b", "a"}},
        {LtrhdRows::RECEIVED, {"a", "b", "C"}},
    };
    for (const Step& step : steps) {
        rows.clickColumn(step.column);
        EXPECT_EQ(titles(rows), step.titles) << step.column;
        // Checked after every step, including the other rows, so a tick left behind at a row
        // number would be noticed.
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const bool isA = rows.record(i).title == "a";
            EXPECT_EQ(rows.ticked(i), isA) << rows.record(i).title;
            EXPECT_EQ(rows.options(i).onTop(), isA) << rows.record(i).title;
        }
    }
}

} // namespace

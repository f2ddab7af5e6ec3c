// The list of the select-document page: the Received cell of a time and the orders of the
// column clicks.
#include "preview/wizard/zonetest/SelectJobListModel.h"

#include <QDateTime>
#include <QLocale>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The limit is the first second of 2000 in UTC, 946684800: that time itself still gives an empty
// cell, and one second later gives a text.
TEST(SelectJobList, ReceivedShowsLocalDateAndTimeFromTheYear2000On)
{
    struct Case {
        std::int64_t time;
        bool shown;
    };
    for (const Case& c : {Case{0, false}, Case{-5, false}, Case{946684800, false}, Case{946684801, true},
                          Case{1767225600, true}}) {
        SCOPED_TRACE(c.time);
        const QString text = SelectJobListModel::receivedText(c.time);
        ASSERT_EQ(!text.isEmpty(), c.shown) << text.toStdString();
        if (!c.shown)
            continue;
        // The text reads back as the same local minute.
        const QDateTime read = QLocale::system().toDateTime(text, QLocale::ShortFormat);
        // The short format drops the seconds, so the time read back may be up to 59 seconds
        // earlier than the original.
        ASSERT_TRUE(read.isValid()) << text.toStdString();
        EXPECT_LT(std::abs(read.toSecsSinceEpoch() - c.time), 60) << text.toStdString();
    }
}

// Titles compare without regard to case, so "Alpha" (2) and "alpha" (3) are equal and stay 2, 3 in
// both directions; likewise 1 and 3, both received at 300. Descending order is therefore not the
// ascending one reversed: by time it is 1, 3, 2, 4, against 4, 2, 1, 3.
TEST(SelectJobList, ColumnOrdersKeepEqualOnesInTheirOrder)
{
    const std::vector<Ipc::PackInfo> packs{{"1", 102, "draft", "beta", 300}, {"2", 102, "draft", "Alpha", 100},
                                           {"3", 102, "draft", "alpha", 300}, {"4", 102, "draft", "Gamma", 0}};
    struct Case {
        SelectJobListModel::Column column;
        bool ascending;
        std::vector<std::string> ids;
    };
    for (const Case& c : {Case{SelectJobListModel::TITLE, true, {"2", "3", "1", "4"}},
                          Case{SelectJobListModel::TITLE, false, {"4", "1", "2", "3"}},
                          Case{SelectJobListModel::RECEIVED, true, {"4", "2", "1", "3"}},
                          Case{SelectJobListModel::RECEIVED, false, {"1", "3", "2", "4"}}}) {
        SCOPED_TRACE(std::to_string(c.column) + (c.ascending ? " ascending" : " descending"));
        // sortPacks works in place; a fresh copy per case keeps the order of equal entries
        // independent of the case before.
        std::vector<Ipc::PackInfo> sorted = packs;
        SelectJobListModel::sortPacks(sorted, c.column, c.ascending);
        std::vector<std::string> ids;
        for (const Ipc::PackInfo& p : sorted)
            ids.push_back(p.id);
        EXPECT_EQ(ids, c.ids);
    }
}

} // namespace

// The order of the all-mailings list: its text order, the comparator by column, new rows
// placed among sorted ones, and the keys a column click leaves.
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/PackListColumns.h"
#include "preview/mailings/list/PackListSort.h"

#include "outside/libVLDB/PackInfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>

namespace {

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int textOrder(const std::string& a, const std::string& b)
{
    return sign(compareListText(a.data(), a.size(), b.data(), b.size()));
}

TEST(PackListTextOrder, BytesUpperCasedAndComparedSigned)
{
    const struct {
        std::string a, b;
        int order;
    } cases[] = {
        {"invoice", "INVOICE", 0},
        {"Invoice", "invoices", -1}, // a prefix is less
        {"", "a", -1},
        {"abc", "abd", -1},
        {"a_b", "aab", 1}, // upper-cased, "A" (0x41) comes before "_" (0x5F)
        {"zeta", "\xC3\xA9t\xC3\xA9", 1}, // a byte of 0x80 and above is negative as a signed char
        {"\xC3\xA9", "\xC3\xA9", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(textOrder(c.a, c.b), c.order) << '"' << c.a << "\" vs \"" << c.b << '"';
}

struct Rows {
    std::deque<Ipc::PackInfo> infos;
    const Ipc::PackInfo* add(std::string title, std::int64_t time = 0, std::string id = "id")
    {
        Ipc::PackInfo& info = infos.emplace_back();
        info.title = std::move(title);
        info.time = time;
        info.id = std::move(id);
        return &info;
    }
};

std::vector<std::string> titles(const PackRows& rows)
{
    std::vector<std::string> out;
    for (PackRow row : rows)
        out.push_back(row ? row->title : std::string("<placeholder>"));
    return out;
}

TEST(PackListComparator, EachColumnHasItsKeyAndThePlaceholderGoesFirst)
{
    Ipc::PackInfo a, b;
    a.id = "bbb";
    a.folder = "draft";
    a.title = "beta";
    a.status = 102;
    a.time = 10;
    a.pageCount = 3;
    a.submitTime = 5;
    a.receivedTime = 9;
    a.statusText = "note";
    a.cfgId = "u=zed/o=sales/a=acme";
    b = a;
    b.id = "aaa";
    b.folder = "upload";
    b.title = "Alpha";
    b.status = -1;
    b.time = 20;
    b.pageCount = -2;
    b.submitTime = 6;
    b.receivedTime = 1;
    b.statusText = "Memo";
    b.cfgId = "u=amy/o=zzz/a=acme";
    // Whether b goes before a, ascending, by column (1 twice: by id, and by folder word in
    // the search folder).
    const struct {
        int column;
        int folder;
        bool bFirst;
    } cases[] = {
        {COL_SUBJECT, FOLDER_DRAFTS, true},       {COL_MAILING_ID, FOLDER_DRAFTS, true},
        {COL_MAILING_ID, FOLDER_SEARCH, false},   {COL_STATUS, FOLDER_DRAFTS, true},
        {COL_PRINTED, FOLDER_DRAFTS, false},      {COL_PAGES, FOLDER_DRAFTS, true},
        {COL_SUBMITTED, FOLDER_DRAFTS, false},    {COL_RECEIVED, FOLDER_DRAFTS, true},
        {COL_COMMENT, FOLDER_DRAFTS, true},       {COL_USER, FOLDER_DRAFTS, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(packRowLess(&b, &a, c.column, true, c.folder), c.bFirst) << c.column << " in " << c.folder;
        EXPECT_EQ(packRowLess(&a, &b, c.column, false, c.folder), c.bFirst) << c.column << " descending";
        EXPECT_FALSE(packRowLess(&a, &a, c.column, true, c.folder));
        for (bool ascending : {true, false}) {
            EXPECT_TRUE(packRowLess(nullptr, &a, c.column, ascending, c.folder));
            EXPECT_FALSE(packRowLess(&a, nullptr, c.column, ascending, c.folder));
        }
    }
}

TEST(PackListSortOnNewItems, NewRowsGoAfterTheirEqualsAndTheRestKeepsItsPlace)
{
    Rows r;
    // Sorted by title descending, with case-only differences kept in their order.
    PackRows rows{nullptr, r.add("zed"), r.add("Letters", 1), r.add("letters", 2), r.add("LETTERS", 3), r.add("abc")};
    const std::size_t first = rows.size();
    for (int i = 0; i < 5; ++i)
        rows.push_back(r.add(i % 2 ? "letters" : "Letters", 100 + i));
    rows.push_back(r.add("mmm"));
    const std::size_t lowest = sortOnNewItems(rows, first, COL_SUBJECT, false, FOLDER_DRAFTS);

    EXPECT_EQ(titles(rows), (std::vector<std::string>{"<placeholder>", "zed", "mmm", "Letters", "letters", "LETTERS",
                                                      "Letters", "letters", "Letters", "letters", "Letters", "abc"}));
    // The old equal titles first, then the five new drafts in the order they came.
    std::vector<std::int64_t> times;
    for (std::size_t i = 3; i <= 10; ++i)
        times.push_back(rows[i]->time);
    EXPECT_EQ(times, (std::vector<std::int64_t>{1, 2, 3, 100, 101, 102, 103, 104}));
    EXPECT_EQ(lowest, 2u);

    // Nothing new: nothing changes; new rows that all go last leave the rows before.
    const PackRows before = rows;
    EXPECT_EQ(sortOnNewItems(rows, rows.size(), COL_SUBJECT, false, FOLDER_DRAFTS), rows.size());
    rows.push_back(r.add("AAA"));
    EXPECT_EQ(sortOnNewItems(rows, before.size(), COL_SUBJECT, false, FOLDER_DRAFTS), rows.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), rows.begin()));
}

TEST(PackListSortOnNewItems, AFirstBatchIsSortedWholeAndStable)
{
    Rows r;
    PackRows rows{r.add("b", 5), r.add("a", 7), r.add("B", 7), r.add("c", 1)};
    EXPECT_EQ(sortOnNewItems(rows, 0, COL_PRINTED, false, FOLDER_DRAFTS), 0u);
    EXPECT_EQ(titles(rows), (std::vector<std::string>{"a", "B", "b", "c"}));
    sortAllRows(rows, COL_SUBJECT, true, FOLDER_DRAFTS);
    EXPECT_EQ(titles(rows), (std::vector<std::string>{"a", "B", "b", "c"}));
}

TEST(PackListColumnClick, PrintedCyclesAndShiftKeepsTheFirstKey)
{
    PackSortKeys keys = defaultSortKeys();
    ASSERT_EQ(keys, (PackSortKeys{{COL_PRINTED, 0}}));

    // The default key is descending: the first click sorts ascending, the second
    // removes the key, the third sorts descending again.
    EXPECT_FALSE(clickColumn(keys, COL_PRINTED, false).removed);
    EXPECT_EQ(keys, (PackSortKeys{{COL_PRINTED, 1}}));
    EXPECT_TRUE(clickColumn(keys, COL_PRINTED, false).removed);
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(clickColumn(keys, COL_PRINTED, false).removed);
    EXPECT_EQ(keys, (PackSortKeys{{COL_PRINTED, 0}}));

    // Shift keeps Printed and makes Subject primary; a plain click drops the others.
    clickColumn(keys, COL_SUBJECT, true);
    EXPECT_EQ(keys, (PackSortKeys{{COL_PRINTED, 0}, {COL_SUBJECT, 0}}));
    clickColumn(keys, COL_PRINTED, true);
    EXPECT_EQ(keys, (PackSortKeys{{COL_SUBJECT, 0}, {COL_PRINTED, 1}}));
    const ColumnClick plain = clickColumn(keys, COL_PAGES, false);
    EXPECT_EQ(plain.dropped, (std::vector<int>{COL_SUBJECT, COL_PRINTED}));
    EXPECT_EQ(keys, (PackSortKeys{{COL_PAGES, 0}}));
}

} // namespace

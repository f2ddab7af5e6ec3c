/*
 * Orders the rows of the list by one column and keeps the set of sort keys that header clicks
 * build up. A full sort and the merging of newly added rows share the same comparators, so both
 * agree on the order. All sorting is stable: rows equal in the column keep the order they had,
 * which lets an earlier sort by another column show through. The placeholder goes first in either
 * direction.
 */
#include "preview/mailings/list/PackListSort.h"

#include "preview/config/CfgIdDisplay.h"
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/PackListColumns.h"

#include "outside/libVLDB/PackInfo.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <string>

namespace {

int compareText(const std::string& a, const std::string& b)
{
    return compareListText(a.data(), a.size(), b.data(), b.size());
}

template <class T>
int compareNumber(T a, T b)
{
    // Compares instead of subtracting, since a difference of unsigned sizes would wrap round.
    return a < b ? -1 : (b < a ? 1 : 0);
}

std::string userText(const Ipc::PackInfo& info)
{
    // The user column is ordered by the text made for display, not by the raw id; the text is
    // built anew for each comparison.
    return vlconfig::FormatCfgIdForDisplay(Cfg::Id(info.cfgId, false), 1);
}

int compareBy(const Ipc::PackInfo& a, const Ipc::PackInfo& b, int column, int folder)
{
    switch (column) {
    case COL_SUBJECT:
        return compareText(a.title, b.title);
    case COL_MAILING_ID:
        // In the search folder this column is ordered by the mailing's folder instead of its id.
        return folder == FOLDER_SEARCH ? compareText(a.folder, b.folder) : compareText(a.id, b.id);
    case COL_STATUS:
        return compareNumber(a.status, b.status);
    case COL_PRINTED:
        return compareNumber(a.time, b.time);
    case COL_PAGES:
        return compareNumber(a.pageCount, b.pageCount);
    case COL_SUBMITTED:
        return compareNumber(a.submitTime, b.submitTime);
    case COL_RECEIVED:
        return compareNumber(a.receivedTime, b.receivedTime);
    case COL_COMMENT:
        return compareText(a.statusText, b.statusText);
    case COL_USER:
        return compareText(userText(a), userText(b));
    default:
        // For an unknown column all mailings are equal, so a stable sort leaves them as they are.
        return 0;
    }
}

// Orders by one field; the placeholder (null) goes first.
template <class Key>
struct FieldLess {
    Key key;
    bool ascending;
    bool operator()(PackRow a, PackRow b) const
    {
        // Tested before the direction, so null leads in descending order too. Two nulls give
        // false, as a strict ordering needs.
        if (!a || !b)
            return !a && b;
        // Descending swaps the operands rather than negating the result; negation would call equal
        // rows less than each other, which the sort algorithms do not allow.
        return ascending ? key(*a) < key(*b) : key(*b) < key(*a);
    }
};
template <class Key>
FieldLess<Key> fieldLess(Key key, bool ascending)
{
    return {key, ascending};
}

// Calls use with the comparator of the column, made for its key so that a sort of many
// rows does not go through the general comparison for every pair.
template <class Use>
void withRowLess(int column, bool ascending, int folder, Use&& use)
{
    switch (column) {
    case COL_STATUS:
        return use(fieldLess([](const Ipc::PackInfo& i) { return i.status; }, ascending));
    case COL_PRINTED:
        return use(fieldLess([](const Ipc::PackInfo& i) { return i.time; }, ascending));
    case COL_PAGES:
        return use(fieldLess([](const Ipc::PackInfo& i) { return i.pageCount; }, ascending));
    case COL_SUBMITTED:
        return use(fieldLess([](const Ipc::PackInfo& i) { return i.submitTime; }, ascending));
    case COL_RECEIVED:
        return use(fieldLess([](const Ipc::PackInfo& i) { return i.receivedTime; }, ascending));
    default:
        return use([column, ascending, folder](PackRow a, PackRow b) {
            return packRowLess(a, b, column, ascending, folder);
        });
    }
}

} // namespace

PackSortKeys defaultSortKeys() { return {{DEFAULT_SORT_COLUMN, DEFAULT_SORT_DESCENDING ? 0 : 1}}; }

int compareListText(const char* a, std::size_t aSize, const char* b, std::size_t bSize)
{
    const std::size_t common = std::min(aSize, bSize);
    for (std::size_t i = 0; i < common; ++i) {
        // toupper needs an unsigned value, but the comparison is signed, so bytes from 0x80 up
        // sort before ASCII: 0xC3 counts as -61, ahead of 'A' at 65.
        const auto ca = static_cast<signed char>(std::toupper(static_cast<unsigned char>(a[i])));
        const auto cb = static_cast<signed char>(std::toupper(static_cast<unsigned char>(b[i])));
        if (ca != cb)
            return ca < cb ? -1 : 1;
    }
    // With equal beginnings the shorter text goes first: "ab" before "ABC".
    return compareNumber(aSize, bSize);
}

bool packRowLess(PackRow a, PackRow b, int column, bool ascending, int folder)
{
    if (!a || !b)
        return !a && b;
    return ascending ? compareBy(*a, *b, column, folder) < 0 : compareBy(*b, *a, column, folder) < 0;
}

// The rows before `first` must already be sorted by the same column, direction and folder. The
// result is the lowest place a new row took among them, rows.size() when none went in between, and
// 0 when there were no earlier rows.
std::size_t sortOnNewItems(PackRows& rows, std::size_t first, int column, bool ascending, int folder)
{
    if (first >= rows.size())
        return rows.size();
    std::size_t lowest = rows.size();
    withRowLess(column, ascending, folder, [&](const auto& less) {
        const auto begin = rows.begin();
        const auto mid = begin + static_cast<std::ptrdiff_t>(first);
        std::stable_sort(mid, rows.end(), less);
        if (first == 0) {
            lowest = 0;
            return;
        }
        // Each new row goes to the upper bound of its value among the rows sorted before,
        // searched from where the new row before it went; then one pass from the back
        // moves every row to its place.
        std::vector<std::size_t> places;
        places.reserve(rows.size() - first);
        auto from = begin;
        for (auto row = mid; row != rows.end(); ++row) {
            // The new rows are sorted, so their places never decrease and the search need not
            // start over. The upper bound puts a new row after the old ones equal to it.
            from = std::upper_bound(from, mid, *row, less);
            places.push_back(static_cast<std::size_t>(from - begin));
        }
        if (places.front() == first)
            return;
        lowest = places.front();
        // The new rows are copied out because the old ones are about to be moved over them. With
        // 10, 20, 30 and new 5, 25 the places are 0 and 2: 30 moves to row 4, 25 goes to 3, 20 and
        // 10 move to 2 and 1, and 5 goes to 0.
        PackRows fresh(mid, rows.end());
        std::size_t write = rows.size();
        std::size_t old = first;
        for (std::size_t k = fresh.size(); k-- > 0;) {
            const std::size_t place = places[k];
            while (old > place)
                rows[--write] = rows[--old];
            rows[--write] = fresh[k];
        }
    });
    return lowest;
}

void sortAllRows(PackRows& rows, int column, bool ascending, int folder)
{
    withRowLess(column, ascending, folder, [&](const auto& less) { std::stable_sort(rows.begin(), rows.end(), less); });
}

ColumnClick clickColumn(PackSortKeys& keys, int column, bool shift)
{
    ColumnClick click;
    // A plain click leaves the clicked column as the only key but keeps its state, so the click
    // still advances it. The dropped columns are reported to the caller.
    if (!shift) {
        for (const PackSortKey& key : keys)
            if (key.column != column)
                click.dropped.push_back(key.column);
        std::erase_if(keys, [column](const PackSortKey& key) { return key.column != column; });
    }
    auto found = std::find_if(keys.begin(), keys.end(), [column](const PackSortKey& key) { return key.column == column; });
    if (found == keys.end()) {
        keys.push_back({column, 0});
        found = std::prev(keys.end());
    } else {
        // A column goes from state 0 (descending) to 1 (ascending) to 2, which is never kept: the
        // key is erased, and the list may end up empty.
        found->state = (found->state + 1) % 3;
    }
    if (found->state == 2) {
        keys.erase(found);
        click.removed = true;
        return click;
    }
    // The clicked key trades places with the last one and the others do not shift: clicking A in
    // A, B, C gives C, B, A.
    std::iter_swap(found, std::prev(keys.end()));
    return click;
}

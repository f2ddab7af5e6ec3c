#pragma once

#include <cstddef>
#include <vector>

namespace Ipc {
class PackInfo;
}

// The order of the all-mailings list. A row is a summary the document owns, or null for
// the placeholder row, which sorts before every summary in every column.
using PackRow = const Ipc::PackInfo*;
using PackRows = std::vector<PackRow>;

// One sort key; the last key of a list of keys is the primary one.
struct PackSortKey {
    int column = 0;
    // 0 descending, 1 ascending (2 only while a column click removes the key).
    int state = 0;
    bool operator==(const PackSortKey&) const = default;
};
using PackSortKeys = std::vector<PackSortKey>;

// The list's keys after a folder switch.
PackSortKeys defaultSortKeys();

// Case-insensitive order of UTF-8 bytes: each byte upper-cased by the C library's
// classification and compared as a signed char; a prefix is less. <0, 0 or >0.
int compareListText(const char* a, std::size_t aSize, const char* b, std::size_t bSize);

// Whether row a goes before row b when the list is sorted by the column, in the folder
// shown (the search folder sorts column 1 by folder word).
bool packRowLess(PackRow a, PackRow b, int column, bool ascending, int folder);

// Rows [0, first) are sorted by the column already; the rows from first on are new. The
// new rows are sorted among themselves (stably) and each is placed after the equal rows
// already there. Returns the lowest row index that changed (rows.size() when none did).
std::size_t sortOnNewItems(PackRows& rows, std::size_t first, int column, bool ascending, int folder);

// All rows stably sorted by one key.
void sortAllRows(PackRows& rows, int column, bool ascending, int folder);

// What a click on a column header did to the keys.
struct ColumnClick {
    // The column's key was removed (its third click); the rows keep their order.
    bool removed = false;
    // Keys of other columns the click dropped (a click without Shift).
    std::vector<int> dropped;
};
// Without Shift the other keys go; the column's key cycles descending, ascending,
// removed (a new key starts descending) and, unless removed, becomes the primary one.
ColumnClick clickColumn(PackSortKeys& keys, int column, bool shift);

#pragma once

#include <QString>

#include <array>
#include <cstdint>

namespace Ipc {
class PackInfo;
}

// What the all-mailings list shows in its cells, by column and list folder.

inline constexpr const char* PLACEHOLDER_TEXT = "Updating...";
// A time at or before 2000-01-01 00:00:00 UTC counts as not set.
inline constexpr std::int64_t EARLIEST_SHOWN_TIME = 946684800;
inline constexpr int MAILING_ID_CHARS = 6;

// The text of a cell; the placeholder row (null) reads PLACEHOLDER_TEXT in column 0 and
// nothing elsewhere.
QString packCellText(const Ipc::PackInfo* info, int column, int folder);
// Seconds since 1970 as the user's locale writes a date and time, in local time; empty
// when not set.
QString packTimeText(std::int64_t seconds);
// The index of the row's status image (column 0 only), or -1 for none.
int packCellImage(const Ipc::PackInfo* info, int folder);

// Which columns the folder shows (columns 0 and 8 always).
using ShownColumns = std::array<bool, 9>;
ShownColumns shownColumns(int folder);

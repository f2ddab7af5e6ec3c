#pragma once

#include <QString>
#include <QStringList>

// One key of the type-ahead of an auto-selecting combo box, free of widgets. The typed
// prefix is the selected part of the combo's edit text, which starts at selStart.
struct TypeAheadStep {
    // The item to select, -1 for none (the key changes nothing).
    int select = -1;
    // How much of the edit text to select from position 0 afterwards.
    int prefixLength = 0;
};

inline constexpr char16_t TYPE_AHEAD_BACKSPACE = 8;

// key: a character of 32 or above, or TYPE_AHEAD_BACKSPACE. Backspace drops the prefix's
// last character; an empty prefix selects item 0. Another character extends the prefix;
// the search for the first item that begins with the new prefix (ignoring case) starts at
// the first item that began with the old one (with no old prefix, at index selStart),
// wrapping to the top.
TypeAheadStep typeAhead(const QStringList& items, QString prefix, int selStart, char16_t key);

/*
 * Works out one type-ahead step: the key changes the prefix, then a wrapping search looks for an
 * item that begins with it.
 */
#include "preview/config/controls/TypeAhead.h"

namespace {

int firstStartingWith(const QStringList& items, const QString& prefix, int from)
{
    const int count = static_cast<int>(items.size());
    // An empty list also ends up here, and the loop then never reaches the modulo by zero.
    if (from < 0 || from >= count)
        from = 0;
    for (int n = 0; n < count; ++n) {
        const int i = (from + n) % count;
        if (items[i].startsWith(prefix, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

} // namespace

TypeAheadStep typeAhead(const QStringList& items, QString prefix, int selStart, char16_t key)
{
    int start = selStart;
    if (key == TYPE_AHEAD_BACKSPACE) {
        prefix.chop(1);
        if (prefix.isEmpty())
            return TypeAheadStep{items.isEmpty() ? -1 : 0, 0};
    } else {
        // With "Alpha", "Beta", "Bravo" and prefix "B", the search starts at 1; key 'r' makes "Br"
        // and finds item 2.
        if (!prefix.isEmpty())
            start = firstStartingWith(items, prefix, 0);
        prefix += QChar(key);
    }
    const int found = firstStartingWith(items, prefix, start);
    if (found < 0)
        return TypeAheadStep{};
    return TypeAheadStep{found, static_cast<int>(prefix.size())};
}

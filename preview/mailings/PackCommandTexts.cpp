/*
 * Tells how a menu command of the mailings list should look, from its id, the list folder and the
 * number of selected mailings. One constant table, searched by command and folder, holds the
 * folder-specific texts, while the resource texts come from a separate switch. Nothing is stored
 * between calls, so the order of calls does not matter.
 */
#include "preview/mailings/PackCommandTexts.h"

#include <array>

namespace {

struct Entry {
    int command;
    int folder;
    const char* one;
    const char* several; // null: no text of its own for several mailings
};

// Null and "" are not interchangeable in the last column: null falls back to the single text, ""
// disables. With two mailings selected in folder 3, ID_PACK_RENAME still shows "&Return To Draft",
// while ID_PACK_OPEN is disabled.
constexpr std::array<Entry, 14> kEntries{{
    {ID_PACK_OPEN, 0, "Open", "&Consolidate/Open\tEnter"},
    {ID_PACK_OPEN, 3, "Open", ""},
    {ID_PACK_OPEN, 4, "Open", ""},
    {ID_PACK_RENAME, 0, "Rename", ""},
    {ID_PACK_RENAME, 1, "Rename", ""},
    {ID_PACK_RENAME, 2, "Rename", ""},
    {ID_PACK_RENAME, 3, "&Return To Draft", nullptr},
    {ID_PACK_RENAME, 4, "", nullptr},
    {ID_PACK_RENAME, 5, "Restore", nullptr},
    {ID_PACK_DELETE, 3, "&Move To Completed", nullptr},
    {ID_PACK_DELETE, 5, "", nullptr},
    {ID_PACK_CLONE, 3, "&Copy As Draft", nullptr},
    {ID_PACK_CLONE, 4, "&Copy As Draft", nullptr},
    {ID_PACK_CLONE, 5, "", nullptr},
}};

} // namespace

std::optional<ResourceTexts> resourceTexts(int command)
{
    switch (command) {
    case ID_PACK_OPEN:
        return ResourceTexts{"&Open\tEnter", "Open\tEnter"};
    case ID_PACK_RENAME:
        return ResourceTexts{"&Rename\tF2", "Rename\tF2"};
    case ID_PACK_DELETE:
        return ResourceTexts{"&Delete\tDel", "&Delete\tDel"};
    case ID_PACK_CLONE:
        return ResourceTexts{"Clone", "&Clone"};
    default:
        return std::nullopt;
    }
}

PackCommandState packCommandState(int command, int folder, std::size_t selected)
{
    if (selected == 0)
        return {};
    for (const Entry& entry : kEntries) {
        if (entry.command != command || entry.folder != folder)
            continue;
        const std::string text = selected > 1 && entry.several ? entry.several : entry.one;
        if (text.empty())
            return {};
        return {true, text};
    }
    // ID_PACK_DELETE in folder 0 ends here, for example.
    return {true, std::nullopt};
}

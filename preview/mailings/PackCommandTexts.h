#pragma once

#include <cstddef>
#include <optional>
#include <string>

// The four commands of the all-mailings window whose texts change by list folder.
enum PackListCommand : int {
    ID_PACK_DELETE = 358,
    ID_PACK_RENAME = 359,
    ID_PACK_OPEN = 364,
    ID_PACK_CLONE = 366,
};

// The texts the resources give them: the window's menu and its context menu.
struct ResourceTexts {
    const char* menu;
    const char* context;
};
// nullopt for a command outside the four.
std::optional<ResourceTexts> resourceTexts(int command);

// What a command looks like for the current list folder and selection.
struct PackCommandState {
    bool enabled = false;
    // The text that replaces the menu item's; none: the item keeps its resource text.
    std::optional<std::string> text;
};

// The rule: nothing selected disables; a folder without an entry keeps the resource
// text and enables; otherwise the entry's text (its several-mailings text when more
// than one mailing is selected and it has one), an empty text disabling.
PackCommandState packCommandState(int command, int folder, std::size_t selected);

#pragma once

#include "preview/qtmfc/CommandTarget.h"
#include "preview/qtmfc/Prompts.h"

#include <QPoint>
#include <QString>

#include <cstddef>
#include <vector>

class CAllPacksView;
class QKeyEvent;

namespace qtmfc {
class CommandRouter;
}

// The list's commands beside the four of PackCommandTexts.h.
enum PackListExtraCommand : int {
    ID_PACK_EXPORT = 360,
    ID_PACK_SEARCH = 365,
    ID_PACK_SELECT_ALL = 356,
    ID_PACK_IMPORT = 387,
    ID_UPDATE_STATUS = 261,
    // The main window's "Active Tabs", never offered over this list.
    ID_WINDOW_ACTIVE_TABS = 57649,
};

// At most this many mailing windows open from one "Open each mailing separately".
inline constexpr std::size_t MAX_OPENED_SEPARATELY = 33;

// The command a key stands for in the all-mailings window (Enter, F2, Del, Ctrl+A); 0
// for other keys.
int listCommandOfKey(const QKeyEvent& key);

// One item of the list's context menu; id 0 is a separator.
struct ContextMenuItem {
    int id = 0;
    QString text;
    bool enabled = true;
};
// The context menu for the folder and selection: without a selection the mailing
// commands and the separator after them go; the mailing commands read as the command
// rule says; "Update Status" goes in the folders of drafts, is greyed in the outgoing
// folders when it cannot run and repeats the search in the search folder.
std::vector<ContextMenuItem> contextMenuItems(int folder, std::size_t selected, bool allDeleted,
                                              bool canUpdateStatus);

// The commands of the all-mailings list and their update handlers, on the list's
// wrapper (the target the command route reaches first while the list window is active).
// Boxes go through the application's prompts, the folder chooser through its file
// dialogs, and the document's work through the view's actions.
class PackListCommands {
public:
    explicit PackListCommands(CAllPacksView& view) : view_(view) {}

    void addTo(qtmfc::CommandTarget& target);
    // Runs a command of the list (its own, or through the command route for the main
    // frame's); nothing when its update disables it.
    void run(int id);

    void open();
    void renameOrMove();
    void clone();
    void deleteOrComplete();
    void exportSelection();
    void searchMailings();

    // The state of one of the four mailing commands for the list as it is (menu texts).
    void update(int id, qtmfc::CommandUI& ui) const;
    // Label editing may start: command 359 would be enabled for the selection.
    bool renameAllowed() const;

    // The selection's checks before the context menu opens, then the menu at `where`.
    void showContextMenu(const QPoint& where);

private:
    int ask(const QString& caption, const QString& text, qtmfc::PromptIcon icon, qtmfc::PromptButtons buttons) const;
    bool allDeleted() const;
    qtmfc::CommandRouter* router() const;

    CAllPacksView& view_;
};

#pragma once

#include "preview/qtmfc/CommandTarget.h"

#include <QKeySequence>
#include <QObject>
#include <QPointer>

#include <map>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace qtmfc {

class AppBase;
class TabGroups;

// Routes commands to their handlers. Each command id has one QAction (objectName: the
// id in decimal) that menus, tool bars and shortcuts share. A command goes to the first
// target on the route that handles it: the view with the focus, the active frame's view,
// its document, the active frame, the main frame, the application.
//
// The update handlers decide each action's state: enabled, check mark, text, or removed
// from its menus. A command that nobody handles is disabled; one with a handler but no
// update handler is enabled. The states are refreshed before a menu shows, after each
// command, when the active frame changes and in the application's idle pass; a command
// is checked once more just before it runs, so a disabled command's shortcut does
// nothing.
//
// Keys are the windows' accelerator tables: one key may stand for commands of several
// windows (Ctrl+Q closes a mailing window and leaves the program elsewhere). A key runs
// the command of the first target on the route that knows one of its commands, so the
// active window's own command wins over the main frame's.
class CommandRouter : public QObject {
    Q_OBJECT
public:
    CommandRouter(QWidget& mainWindow, TabGroups& groups, CommandTarget& mainFrame, CommandTarget& application,
                  AppBase* app);

    // The command's action, made on first use and added to the main window (so its
    // shortcut works wherever the focus is in the window).
    QAction* action(int id);
    // Refreshes the menu's actions each time before it shows.
    void attachMenu(QMenu* menu);
    // Binds the key to the command, after the commands it is bound to already. The key
    // works wherever the focus is in the main window.
    void addAccelerator(const QKeySequence& key, int id);
    // Runs the command the key stands for on the route as it is now; true when a handler
    // ran.
    bool pressKey(const QKeySequence& key);

    // The targets in route order, as they are now.
    std::vector<CommandTarget*> route() const;
    // Runs the command's update along the route and applies it to its action.
    CommandUI updateCommand(int id);
    void updateAll();
    // Runs the command when its update allows it; true when a handler ran.
    bool execute(int id);

signals:
    // Every command's state was refreshed (windows update their status lines with it).
    void refreshed();

private:
    QWidget& mainWindow_;
    TabGroups& groups_;
    CommandTarget& mainFrame_;
    CommandTarget& application_;
    std::map<int, QPointer<QAction>> actions_;
    std::map<QKeySequence, std::vector<int>> keys_;
};

} // namespace qtmfc

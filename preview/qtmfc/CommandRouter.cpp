/*
 * Keeps one shared action per command id and finds the target that answers for it by walking a
 * route rebuilt on each call. Menu clicks enter through the action's triggered signal and keys
 * through pressKey; both end in execute, which refreshes the command's state, runs the nearest
 * handler and then refreshes every action. No route is stored, since a handler may change the
 * focus or close frames between two walks.
 */
#include "preview/qtmfc/CommandRouter.h"

#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/ChildFrame.h"
#include "preview/qtmfc/Document.h"
#include "preview/qtmfc/TabGroups.h"
#include "preview/qtmfc/View.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QShortcut>

#include <algorithm>

namespace qtmfc {

CommandRouter::CommandRouter(QWidget& mainWindow, TabGroups& groups, CommandTarget& mainFrame,
                             CommandTarget& application, AppBase* app)
    : QObject(&mainWindow), mainWindow_(mainWindow), groups_(groups), mainFrame_(mainFrame), application_(application)
{
    connect(&groups_, &TabGroups::frameActivated, this, [this] { updateAll(); });
    connect(&groups_, &TabGroups::frameDeactivated, this, [this] { updateAll(); });
    if (app) {
        // AppBase offers no way to remove an idle handler, so this one can outlive the router; the
        // guarded pointer turns it into a no-op then.
        QPointer<CommandRouter> self(this);
        app->addIdleHandler([self] {
            if (self)
                self->updateAll();
        });
    }
}

QAction* CommandRouter::action(int id)
{
    QPointer<QAction>& slot = actions_[id];
    if (!slot) {
        slot = new QAction(&mainWindow_);
        slot->setObjectName(QString::number(id));
        mainWindow_.addAction(slot);
        connect(slot, &QAction::triggered, this, [this, id] { execute(id); });
    }
    return slot;
}

void CommandRouter::attachMenu(QMenu* menu)
{
    connect(menu, &QMenu::aboutToShow, this, [this, menu] {
        for (QAction* item : menu->actions()) {
            bool isId = false;
            const int id = item->objectName().toInt(&isId);
            if (isId && actions_.count(id))
                updateCommand(id);
        }
    });
}

void CommandRouter::addAccelerator(const QKeySequence& key, int id)
{
    std::vector<int>& ids = keys_[key];
    // One shortcut serves all commands of a key: Qt treats two enabled shortcuts with the same key
    // in one window as ambiguous and would not emit activated.
    if (ids.empty()) {
        auto* shortcut = new QShortcut(key, &mainWindow_);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, key] { pressKey(key); });
    }
    if (std::find(ids.begin(), ids.end(), id) == ids.end())
        ids.push_back(id);
}

bool CommandRouter::pressKey(const QKeySequence& key)
{
    const auto bound = keys_.find(key);
    if (bound == keys_.end())
        return false;
    // Targets form the outer loop, so route order beats binding order. With a key bound to 5 and
    // then 9, a focused view that knows only 9 wins over a main frame that knows 5, and 9 runs.
    for (CommandTarget* target : route())
        for (int id : bound->second)
            if (target->commandHandler(id) || target->updateHandler(id))
                return execute(id);
    return false;
}

std::vector<CommandTarget*> CommandRouter::route() const
{
    std::vector<CommandTarget*> targets;
    const auto add = [&targets](CommandTarget* target) {
        if (target && std::find(targets.begin(), targets.end(), target) == targets.end())
            targets.push_back(target);
    };
    // The focus usually sits on a control inside a view, so this climbs to the nearest enclosing
    // one. When that is also the active frame's view, add keeps it once, in its first place.
    for (QWidget* w = QApplication::focusWidget(); w; w = w->parentWidget())
        if (auto* view = qobject_cast<View*>(w)) {
            add(view);
            break;
        }
    if (ChildFrame* frame = groups_.activeFrame()) {
        add(frame->view());
        add(frame->document());
        add(frame);
    }
    add(&mainFrame_);
    add(&application_);
    return targets;
}

CommandUI CommandRouter::updateCommand(int id)
{
    CommandUI ui;
    ui.id = id;
    bool decided = false;
    bool handled = false;
    // The walk ends at the first target with either kind of handler, so an update handler further
    // out cannot override a nearer target that has only a command handler.
    for (CommandTarget* target : route()) {
        if (const auto* update = target->updateHandler(id)) {
            (*update)(ui);
            decided = true;
            break;
        }
        if (target->commandHandler(id)) {
            handled = true;
            break;
        }
    }
    if (!decided)
        ui.enabled = handled;
    QAction* item = action(id);
    item->setEnabled(ui.enabled && !ui.removed);
    item->setVisible(!ui.removed);
    if (ui.checked) {
        // Setting the mark emits toggled, not triggered, so a refresh does not run the command.
        item->setCheckable(true);
        item->setChecked(*ui.checked);
    }
    if (ui.text)
        item->setText(*ui.text);
    return ui;
}

void CommandRouter::updateAll()
{
    // Actions destroyed elsewhere are left out, because updateCommand would create them anew
    // through action.
    std::vector<int> ids;
    for (const auto& [id, item] : actions_)
        if (item)
            ids.push_back(id);
    for (int id : ids)
        updateCommand(id);
    emit refreshed();
}

bool CommandRouter::execute(int id)
{
    const CommandUI ui = updateCommand(id);
    if (!ui.enabled || ui.removed)
        return false;
    bool ran = false;
    for (CommandTarget* target : route())
        if (const auto* handler = target->commandHandler(id)) {
            // A copy: the handler may close the window that holds it.
            const CommandTarget::Handler run = *handler;
            run();
            ran = true;
            break;
        }
    updateAll();
    return ran;
}

} // namespace qtmfc

/*
 * Runs the commands of the mailing list, whether they come from a key, the context menu or the
 * program's command routing. addTo registers the handlers on the wrapper; run looks there first
 * and passes an id it does not find to the main window's router. Each command reads the current
 * selection and folder from the view, asks the user where needed, and leaves the work to the
 * view's PackListActions. The folder matters throughout, since the same id can rename, return,
 * restore, delete or complete. What is enabled comes from packCommandState plus one extra rule for
 * renaming in Search.
 */
#include "preview/mailings/list/PackListCommands.h"

#include "preview/app/FolderListFrame.h"
#include "preview/mailings/AllPacksLog.h"
#include "preview/mailings/CAllPacksMFCDoc.h"
#include "preview/mailings/PackCommandTexts.h"
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/list/CAllPacksView.h"
#include "preview/mailings/list/PackListModel.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/CommandRouter.h"
#include "preview/qtmfc/DialogResult.h"

#include "outside/libVLDB/PackInfo.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>

#include <algorithm>

using allpacks::logLine;

namespace {

constexpr long STATUS_CREATING = 120;
constexpr int STATUS_DRAFT = 102;

const char* const RETURN_WARNING =
    "Warning: Returning outgoing items to the Draft folder does not guarantee cancellation!\nOutgoing items may "
    "have been already uploaded or are about to be asynchronously uploaded and their status modified accordingly "
    "later.\nConsult customer support before modifying the status of outgoing items!\n\nAre you sure you want to "
    "return selected ";
const char* const COMPLETE_WARNING =
    "Warning: Forcing outgoing items to completed status does not guarantee they have been uploaded!\nOutgoing "
    "items are automatically marked as completed when their status is updated from the production "
    "servers.\nConsult customer support before modifying the status of outgoing items!\n\nAre you sure you want to "
    "mark the selected ";
const char* const DELETE_QUESTION = "Are you sure you wish to delete the selected ";
const char* const DELETE_NOTE = "?\r\nNote this will not cancel letter production, to cancel letters please contact "
                                "Customer Service on 1300 555 010";

QString mailingWord(std::size_t count) { return count > 1 ? QStringLiteral("Mailings") : QStringLiteral("Mailing"); }

// A text in the state wins over the resource text, which has separate wordings for the context
// menu and the main menu. If there is neither, ui.text stays as it was.
void applyState(int id, const PackCommandState& state, bool context, qtmfc::CommandUI& ui)
{
    ui.enabled = state.enabled;
    const std::optional<ResourceTexts> resource = resourceTexts(id);
    if (state.text)
        ui.text = QString::fromStdString(*state.text);
    else if (resource)
        ui.text = QString::fromLatin1(context ? resource->context : resource->menu);
}

} // namespace

// Maps a key press to a command id, or 0 when the key is not one of the list's.
int listCommandOfKey(const QKeyEvent& key)
{
    // The comparison is exact, so Ctrl+Shift+A does not select all.
    if (key.modifiers() == Qt::ControlModifier && key.key() == Qt::Key_A)
        return ID_PACK_SELECT_ALL;
    // The keypad modifier is left out of this test on purpose of the Enter case below: the
    // keypad's Enter carries it and still opens the mailing.
    if (key.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier))
        return 0;
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return ID_PACK_OPEN;
    case Qt::Key_F2:
        return ID_PACK_RENAME;
    case Qt::Key_Delete:
        return ID_PACK_DELETE;
    default:
        return 0;
    }
}

// Describes the menu as plain data, which showContextMenu turns into actions. One mailing selected
// in Drafts gives nine entries: four commands, Export, a separator and the three closing ones.
// With nothing selected there, only those three remain.
std::vector<ContextMenuItem> contextMenuItems(int folder, std::size_t selected, bool allDeleted, bool canUpdateStatus)
{
    std::vector<ContextMenuItem> items;
    if (selected > 0) {
        for (int id : {ID_PACK_OPEN, ID_PACK_RENAME, ID_PACK_DELETE, ID_PACK_CLONE}) {
            qtmfc::CommandUI ui;
            applyState(id, packCommandState(id, folder, selected), true, ui);
            // In Search this command moves mailings back to their folders, so it needs every
            // selected one to be in the deleted folder. update() applies the same rule and the two
            // must agree, because run() asks the updater again before it runs the command.
            if (id == ID_PACK_RENAME && folder == FOLDER_SEARCH && !allDeleted)
                ui.enabled = false;
            items.push_back({id, ui.text.value_or(QString()), ui.enabled});
        }
        items.push_back({ID_PACK_EXPORT, QStringLiteral("&Export"), true});
        // Id 0 marks a separator.
        items.push_back({0, QString(), true});
    }
    // Drafts, Attachments and Letterheads match none of these cases and get no refresh entry.
    // Repeating a search is always offered, while updating the status depends on canUpdateStatus.
    if (folder == FOLDER_SEARCH)
        items.push_back({ID_UPDATE_STATUS, QStringLiteral("Repeat Search\tF5"), true});
    else if (folder == FOLDER_IN_PROGRESS || folder == FOLDER_COMPLETED)
        items.push_back({ID_UPDATE_STATUS, QStringLiteral("&Update Status\tF5"), canUpdateStatus});
    else if (folder == FOLDER_NONE)
        items.push_back({ID_UPDATE_STATUS, QStringLiteral("&Update Status\tF5"), canUpdateStatus});
    items.push_back({ID_PACK_IMPORT, QStringLiteral("&Import"), true});
    items.push_back({ID_PACK_SELECT_ALL, QStringLiteral("Select &All\tCtrl+A"), true});
    items.push_back({ID_PACK_SEARCH, QStringLiteral("&Search Mailings"), true});
    return items;
}

// The handlers keep a pointer to this object, so the target must not call them once it is gone.
void PackListCommands::addTo(qtmfc::CommandTarget& target)
{
    target.addCommandHandler(ID_PACK_OPEN, [this] { open(); });
    target.addCommandHandler(ID_PACK_RENAME, [this] { renameOrMove(); });
    target.addCommandHandler(ID_PACK_CLONE, [this] { clone(); });
    target.addCommandHandler(ID_PACK_DELETE, [this] { deleteOrComplete(); });
    target.addCommandHandler(ID_PACK_EXPORT, [this] { exportSelection(); });
    target.addCommandHandler(ID_PACK_SELECT_ALL, [this] { view_.selectAllSummaries(); });
    target.addCommandHandler(ID_PACK_SEARCH, [this] { searchMailings(); });
    for (int id : {ID_PACK_OPEN, ID_PACK_RENAME, ID_PACK_CLONE, ID_PACK_DELETE})
        target.addUpdateHandler(id, [this, id](qtmfc::CommandUI& ui) { update(id, ui); });
    target.addUpdateHandler(ID_WINDOW_ACTIVE_TABS, [](qtmfc::CommandUI& ui) { ui.enabled = false; });
}

// Searches the main window's children on each call, so nothing has to be kept up to date; null
// when there is no application, main window or router.
qtmfc::CommandRouter* PackListCommands::router() const
{
    qtmfc::AppBase* app = qtmfc::AppBase::inst();
    QWidget* main = app ? app->mainWindow() : nullptr;
    return main ? main->findChild<qtmfc::CommandRouter*>() : nullptr;
}

void PackListCommands::run(int id)
{
    qtmfc::CommandTarget& own = view_.wrapper();
    if (const auto* handler = own.commandHandler(id)) {
        qtmfc::CommandUI ui;
        ui.id = id;
        // The updater is asked first, so a command that is disabled at this moment does nothing,
        // even when a key triggers it.
        if (const auto* updater = own.updateHandler(id))
            (*updater)(ui);
        if (ui.enabled && !ui.removed) {
            // A copy, so the function stays valid while it runs even if the command causes the
            // target's handlers to change.
            const qtmfc::CommandTarget::Handler runIt = *handler;
            runIt();
        }
        // A command the wrapper handles ends here even when it is disabled; it is not offered to
        // the router as well.
        return;
    }
    if (qtmfc::CommandRouter* route = router())
        route->execute(id);
}

// True for an empty selection too, so callers have to look at the number selected separately.
bool PackListCommands::allDeleted() const
{
    const PackSelection selection = view_.selection();
    return std::all_of(selection.begin(), selection.end(),
                       [](const Ipc::PackInfo* info) { return info->folder == "deleted"; });
}

void PackListCommands::update(int id, qtmfc::CommandUI& ui) const
{
    const int folder = view_.currFolder();
    const std::size_t selected = view_.selection().size();
    applyState(id, packCommandState(id, folder, selected), false, ui);
    // This rule can only switch the command off; it never enables what packCommandState has
    // disabled.
    if (id == ID_PACK_RENAME && folder == FOLDER_SEARCH && !allDeleted())
        ui.enabled = false;
}

// Asks the same update the menus use, so label editing and the rename command cannot disagree.
bool PackListCommands::renameAllowed() const
{
    qtmfc::CommandUI ui;
    update(ID_PACK_RENAME, ui);
    return ui.enabled;
}

int PackListCommands::ask(const QString& caption, const QString& text, qtmfc::PromptIcon icon,
                          qtmfc::PromptButtons buttons) const
{
    qtmfc::AppBase* app = qtmfc::AppBase::inst();
    // With no application to show the prompt the answer is cancel, which the callers that wait for
    // yes or OK take as a refusal.
    if (!app)
        return qtmfc::IDCANCEL;
    qtmfc::Prompt box;
    box.caption = caption.isEmpty() ? QCoreApplication::applicationName() : caption;
    box.text = text;
    box.icon = icon;
    box.buttons = buttons;
    return app->prompts().show(box, &view_);
}

// One mailing opens directly; several lead to the question whether to consolidate them or open
// each on its own.
void PackListCommands::open()
{
    if (view_.labelBeingEdited()) {
        // The focus back on the list ends the edit, which keeps the new title.
        view_.setFocus();
        return;
    }
    const PackSelection selection = view_.selection();
    if (selection.empty())
        return;
    // Only the topmost selected mailing is tested here.
    if (selection.front()->status == STATUS_CREATING) {
        ask({}, QStringLiteral("Mailing not ready!"), qtmfc::PromptIcon::Warning, qtmfc::PromptButtons::Ok);
        return;
    }
    PackListActions& actions = view_.actions();
    if (selection.size() == 1) {
        std::string text = selection.front()->id;
        // The colon asks for the field search to be applied in the opened window: the id "abc" is
        // passed as "abc:". Only a single mailing opened from Search gets it.
        if (view_.currFolder() == FOLDER_SEARCH && actions.searchUsesFields())
            text += ":";
        actions.openMailing(text);
        return;
    }
    const int choice = actions.askConsolidate(&view_);
    if (choice == qtmfc::IDYES) {
        const long status = selection.front()->status;
        // Everything is compared with the first status: 102, 102 and 120 count as mixed, and then
        // nothing is consolidated.
        const bool mixed = std::any_of(selection.begin(), selection.end(),
                                       [status](const Ipc::PackInfo* info) { return info->status != status; });
        if (mixed) {
            ask({}, QStringLiteral("Mailings with different status cannot be consolidated."),
                qtmfc::PromptIcon::None, qtmfc::PromptButtons::Ok);
            return;
        }
        actions.consolidate(selection);
    } else if (choice == qtmfc::IDNO) {
        // The ids first: opening a window may change the list under the loop.
        std::vector<std::string> ids;
        // Takes the topmost mailings up to MAX_OPENED_SEPARATELY; any beyond that are not opened.
        for (std::size_t i = 0; i < selection.size() && i < MAX_OPENED_SEPARATELY; ++i)
            ids.push_back(selection[i]->id);
        for (const std::string& id : ids)
            actions.openMailing(id);
    }
}

// One command with three meanings: In Progress returns mailings to Drafts after a warning, Search
// puts them back in their folders, and elsewhere the title is edited in the list.
void PackListCommands::renameOrMove()
{
    const PackSelection selection = view_.selection();
    if (selection.empty())
        return;
    const int folder = view_.currFolder();
    if (folder == FOLDER_IN_PROGRESS) {
        const QString text = QString::fromLatin1(RETURN_WARNING) + mailingWord(selection.size()) +
                             QStringLiteral(" to the Draft folder?");
        if (ask({}, text, qtmfc::PromptIcon::Warning, qtmfc::PromptButtons::YesNo) != qtmfc::IDYES)
            return;
        logLine(LogPriority::Warning, "Moving ", selection.size(), " pack(s) from outgoing back to drafts! First pack ",
                selection.front()->id);
        // move takes the status by pointer, where null means keep it, so the value needs a
        // variable that lives through the call.
        const int status = STATUS_DRAFT;
        view_.actions().move(selection, "draft", &status);
    } else if (folder == FOLDER_SEARCH) {
        // No question is asked here; the update rule already limits this to deleted mailings when
        // the command comes through run().
        view_.actions().move(selection, std::string(), nullptr);
    } else {
        view_.setFocus();
        const PackRows& rows = view_.model().rows();
        // Only the first selected mailing is renamed. Its row is looked up by pointer, and if the
        // model no longer holds it no edit starts.
        const auto row = std::find(rows.begin(), rows.end(), selection.front());
        if (row != rows.end())
            view_.editLabel(static_cast<int>(row - rows.begin()));
    }
}

void PackListCommands::clone()
{
    const PackSelection selection = view_.selection();
    if (selection.empty())
        return;
    const int folder = view_.currFolder();
    // Three mailings in Completed give "Create copy of 3 mailings in Drafts?". The ending names
    // Drafts only for the two folders whose copies end up somewhere other than the list being
    // shown.
    const QString text = QStringLiteral("Create copy of %1 %2 %3")
                             .arg(selection.size())
                             .arg(selection.size() == 1 ? QStringLiteral("mailing") : QStringLiteral("mailings"))
                             .arg(folder == FOLDER_IN_PROGRESS || folder == FOLDER_COMPLETED
                                      ? QStringLiteral("in Drafts?")
                                      : QStringLiteral("?"));
    if (ask(QStringLiteral("Clone Mailings"), text, qtmfc::PromptIcon::Question, qtmfc::PromptButtons::OkCancel) ==
        qtmfc::IDOK)
        view_.actions().clone(selection);
}

// The question and the target folder are chosen together, so a change to one branch has to keep
// both in step.
void PackListCommands::deleteOrComplete()
{
    const PackSelection selection = view_.selection();
    if (selection.empty())
        return;
    const int folder = view_.currFolder();
    const QString mailings = mailingWord(selection.size());
    QString text;
    std::string target = "deleted";
    if (folder == FOLDER_IN_PROGRESS) {
        text = QString::fromLatin1(COMPLETE_WARNING) + mailings + QStringLiteral(" as completed ? ");
        // For outgoing mailings the delete command forces completion instead, so they go to
        // "final" and not to "deleted".
        target = "final";
    } else if (folder == FOLDER_COMPLETED &&
               std::any_of(selection.begin(), selection.end(),
                           [](const Ipc::PackInfo* info) { return info->folder != "final"; })) {
        // One selected mailing outside "final" is enough to add the note that deleting does not
        // cancel production.
        text = QString::fromLatin1(DELETE_QUESTION) + mailings + QString::fromLatin1(DELETE_NOTE);
    } else {
        text = QString::fromLatin1(DELETE_QUESTION) + mailings + QStringLiteral("?");
    }
    // The null status leaves each mailing's status as it is; only the folder changes.
    if (ask({}, text, qtmfc::PromptIcon::Warning, qtmfc::PromptButtons::OkCancel) == qtmfc::IDOK)
        view_.actions().move(selection, target, nullptr);
}

void PackListCommands::exportSelection()
{
    const PackSelection selection = view_.selection();
    qtmfc::AppBase* app = qtmfc::AppBase::inst();
    if (selection.empty() || !app)
        return;
    const QString caption = selection.size() > 1 ? QStringLiteral("Select Folder to Export the Mailings")
                                                 : QStringLiteral("Select Folder to Export the Mailing");
    const std::optional<QString> folder = app->fileDialogs().folder(&view_, caption, QString());
    // A dismissed dialog gives no folder, and an empty path is treated the same way: nothing is
    // exported.
    if (folder && !folder->isEmpty())
        view_.actions().exportTo(selection, *folder);
}

// Only switches the frame to the Search folder. Each step towards the frame may be null, in which
// case nothing happens.
void PackListCommands::searchMailings()
{
    CAllPacksMFCDoc* doc = view_.document();
    AllPacksWindowI* window = doc ? doc->window() : nullptr;
    if (auto* frame = window ? dynamic_cast<FolderListFrame*>(window->frameWidget()) : nullptr)
        frame->setCurrFolder(FOLDER_SEARCH);
}

void PackListCommands::showContextMenu(const QPoint& where)
{
    const PackSelection selection = view_.selection();
    const int folder = view_.currFolder();
    // A single mailing still being created is enough to replace the menu with a message, but only
    // in Drafts.
    if (!selection.empty() && folder == FOLDER_DRAFTS &&
        std::any_of(selection.begin(), selection.end(),
                    [](const Ipc::PackInfo* info) { return info->status == STATUS_CREATING; })) {
        ask({}, QStringLiteral("Selected Mailing not ready yet!"), qtmfc::PromptIcon::Warning,
            qtmfc::PromptButtons::Ok);
        return;
    }
    bool canUpdate = false;
    // addTo registers no handler for this command, so its state has to come from the router;
    // without one the entry stays disabled.
    if (qtmfc::CommandRouter* route = router())
        canUpdate = route->updateCommand(ID_UPDATE_STATUS).enabled;
    QMenu menu(&view_);
    menu.setObjectName(QStringLiteral("menu532"));
    for (const ContextMenuItem& item : contextMenuItems(folder, selection.size(), allDeleted(), canUpdate)) {
        if (item.id == 0) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(item.text);
        // The command id serves as the object name, so an action can be found without relying on
        // its text.
        action->setObjectName(QString::number(item.id));
        action->setEnabled(item.enabled);
        // Copied because the item belongs to a temporary list that is gone after the loop, while
        // the action fires later, inside exec.
        const int id = item.id;
        QObject::connect(action, &QAction::triggered, &view_, [this, id] { run(id); });
    }
    // exec blocks until the menu closes, which keeps the local menu and its actions alive while
    // the user chooses.
    menu.exec(where);
}

#pragma once

#include "preview/qtmfc/CommandTarget.h"

#include <QMainWindow>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QAction;

namespace qtmfc {
class AppBase;
class CommandRouter;
class TabGroups;
} // namespace qtmfc

// The program's main window: the tab groups of the document windows and the menu bar,
// whose commands go through the command router (the active window, the main frame, then
// the application). Local files dropped on it go to the handler the application sets.
class CMainMDIFrame : public QMainWindow, public qtmfc::CommandTarget {
    Q_OBJECT
public:
    // Command ids of the menu bar.
    static constexpr int ID_FILE_NEW = 57600;
    static constexpr int ID_FILE_OPEN = 57601;
    static constexpr int ID_FILE_PRINT_SETUP = 57606;
    // The mailing window's Close, which shares Ctrl+Q with Exit.
    static constexpr int ID_FILE_CLOSE = 57602;
    static constexpr int ID_APP_EXIT = 57665;
    static constexpr int ID_APP_ABOUT = 57664;
    static constexpr int ID_USER_SETTINGS = 402;
    static constexpr int ID_WINDOW_MANAGER = 350;
    static constexpr int ID_USER_REGISTRATION = 416;
    static constexpr int ID_SERVICE_REGISTRATION = 507;
    // The message that closes every document and runs the start-up procedure again.
    static constexpr int WM_REINIT_CFG = 1153;

    // The application is the last target of the command route; app (may be null) runs
    // the idle pass that refreshes the commands' states.
    CMainMDIFrame(qtmfc::CommandTarget& application, qtmfc::AppBase* app);

    qtmfc::TabGroups& tabGroups() { return *groups_; }
    qtmfc::CommandRouter& router() { return *router_; }

    // The program's title; the caption reads the active window's title, " - " and this,
    // or this alone while no window is open.
    void setAppTitle(const QString& title);
    const QString& appTitle() const noexcept { return appTitle_; }

    // Set when no configuration node of the user could be found.
    bool noUserCfg() const noexcept { return noUserCfg_; }
    void setNoUserCfg(bool missing);

    // Opens or activates the all-mailings window and shows the folder (0 Drafts to 5
    // Search); with leaveIfOpen an open window is left as it is.
    void showAllPacks(int folder, bool leaveIfOpen = false);
    // Opens or activates the configuration editor on the file (the user's settings
    // without one).
    void showConfig(const QString* path);

    // Closes every document, runs the start-up procedure again and then opens the text
    // (empty: the all-mailings window; a file: the configuration editor; else a mailing
    // id). Ignored while an earlier request waits.
    void reinitCfg(const QString& text);
    bool reinitPending() const noexcept { return pendingOpen_.has_value(); }

    // Registers the current user under a node the user chooses; true when registered.
    bool userRegistration(const std::string& email, const QString& regCode);
    struct ServiceRegistration {
        QString regCode;
        std::string email;
        bool ok = false;
    };
    // The service registration dialog for the account of the id in use.
    ServiceRegistration serviceRegistration();

    // The "Windows..." dialog: the open windows, to activate or close.
    void showWindowsDialog();
    // Closes the frames of every open document; false when one refused.
    bool closeAllDocuments();

    // The action of a menu command; null for an id the menu does not have.
    QAction* action(int commandId) const;
    void setDropHandler(std::function<void(const QString& path)> handler);
    // Hands the local files of dropped data to the drop handler; false when it took none.
    bool takeDropped(const class QMimeData& data);

protected:
    bool event(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    void addCommand(class QMenu* menu, const QString& text, int commandId);

    void onCloseAll();
    void onActiveFrameChanged(class QWidget* frame);
    void updateCaption();
    void onUserRegistration();
    void onServiceRegistration();

    qtmfc::TabGroups* groups_;
    qtmfc::CommandRouter* router_;
    bool noUserCfg_ = true;
    // What to open after the re-initialisation that was asked for; set from the
    // request until the message takes it, and for good once the window closes.
    std::optional<QString> pendingOpen_;
    std::function<void(const QString&)> onDrop_;
    QString appTitle_;
    QMetaObject::Connection activeTitle_;
};

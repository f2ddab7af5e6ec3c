#pragma once

#include <QMainWindow>
#include <QString>

#include <functional>

class QAction;

namespace qtmfc {
class TabGroups;
}

// The program's main window: the tab groups of the document windows and the menu bar.
// Local files dropped on it go to the handler the application sets.
class CMainMDIFrame : public QMainWindow {
    Q_OBJECT
public:
    // Command ids of the menu bar.
    static constexpr int ID_FILE_NEW = 57600;
    static constexpr int ID_FILE_OPEN = 57601;
    static constexpr int ID_FILE_PRINT_SETUP = 57606;
    static constexpr int ID_APP_EXIT = 57665;
    static constexpr int ID_APP_ABOUT = 57664;

    CMainMDIFrame();

    qtmfc::TabGroups& tabGroups() { return *groups_; }

    // Set when no configuration node of the user could be found.
    bool noUserCfg() const noexcept { return noUserCfg_; }
    void setNoUserCfg(bool missing) { noUserCfg_ = missing; }

    // The action of a menu command; null for an id the menu does not have.
    QAction* action(int commandId) const;
    void setCommandHandler(std::function<void(int commandId)> handler) { onCommand_ = std::move(handler); }
    void setDropHandler(std::function<void(const QString& path)> handler);
    // Hands the local files of dropped data to the drop handler; false when it took none.
    bool takeDropped(const class QMimeData& data);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QAction* addCommand(class QMenu* menu, const QString& text, int commandId);

    qtmfc::TabGroups* groups_;
    bool noUserCfg_ = false;
    std::function<void(int)> onCommand_;
    std::function<void(const QString&)> onDrop_;
};

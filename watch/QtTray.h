#pragma once

#include "watch/TrayI.h"

#include <QRect>

#include <memory>

class QMenu;
class QSystemTrayIcon;

// TrayI over QSystemTrayIcon, with the menu "Open Lettrove" / "Exit" and icon 128.
class QtTray : public TrayI {
public:
    static constexpr int ICON_ID = 128;

    QtTray();
    ~QtTray() override;

    void setHandlers(Handlers handlers) override;
    bool available() const override;
    void showIcon(const QString& tip) override;
    void setTip(const QString& tip) override;
    void showBalloon(const QString& title, const QString& text) override;
    void removeIcon() override;

    QMenu& menu() { return *menu_; }
    // Where the notification area shows the icon; empty while it is not docked.
    QRect geometry() const;

private:
    Handlers handlers_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
};

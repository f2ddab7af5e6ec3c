#pragma once

#include "watch/TrayI.h"

#include <QRect>
#include <QSystemTrayIcon>

#include <memory>

class QMenu;

// TrayI over QSystemTrayIcon, with the menu "Open Lettrove" / "Exit" and icon 128.
class QtTray : public TrayI {
public:
    static constexpr int ICON_ID = 128;

    // A click opens the desktop program; a double click does not, since its first
    // click already came as a click and a second start would open it twice.
    static bool opensGui(QSystemTrayIcon::ActivationReason reason) noexcept
    {
        return reason == QSystemTrayIcon::Trigger;
    }

    QtTray();
    ~QtTray() override;

    void setHandlers(Handlers handlers) override;
    bool available() const override;
    void showIcon(const QString& tip) override;
    void setTip(const QString& tip) override;
    void showBalloon(const QString& title, const QString& text) override;
    void removeIcon() override;

    QMenu& menu() { return *menu_; }
    QSystemTrayIcon& icon() { return *icon_; }
    // Where the notification area shows the icon; empty while it is not docked.
    QRect geometry() const;

private:
    Handlers handlers_;
    std::unique_ptr<QMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    bool balloonClickPending_ = false;
};

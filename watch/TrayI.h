#pragma once

#include <QString>

#include <functional>

// The notification-area icon of VLWatch, one per program.
class TrayI {
public:
    struct Handlers {
        std::function<void()> open; // a click on the icon or on the balloon, "Open Lettrove"
        std::function<void()> exit; // "Exit"
    };

    virtual ~TrayI() = default;

    virtual void setHandlers(Handlers handlers) = 0;
    // False while the desktop has no notification area.
    virtual bool available() const = 0;
    virtual void showIcon(const QString& tip) = 0;
    virtual void setTip(const QString& tip) = 0;
    // A warning balloon from the shown icon.
    virtual void showBalloon(const QString& title, const QString& text) = 0;
    virtual void removeIcon() = 0;
};

#include "watch/QtTray.h"

#include "preview/config/PngResource.h"

#include <QIcon>
#include <QMenu>
#include <QPixmap>
#include <QTimer>

#include <utility>

QtTray::QtTray() : menu_(std::make_unique<QMenu>()), icon_(std::make_unique<QSystemTrayIcon>())
{
    if (const auto image = vlconfig::LoadPngResourceImage(ICON_ID))
        icon_->setIcon(QIcon(QPixmap::fromImage(*image)));
    QObject::connect(menu_->addAction(QStringLiteral("Open Lettrove")), &QAction::triggered, [this] {
        if (handlers_.open)
            handlers_.open();
    });
    QObject::connect(menu_->addAction(QStringLiteral("Exit")), &QAction::triggered, [this] {
        if (handlers_.exit)
            handlers_.exit();
    });
    icon_->setContextMenu(menu_.get());
    QObject::connect(icon_.get(), &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
        balloonClickPending_ = false;
        if (opensGui(reason) && handlers_.open)
            handlers_.open();
    });
    // The X11 tray reports any click on the icon while a balloon shows as a click on the
    // balloon too, just before the icon's own activation: a right click for the menu
    // would open the desktop program, a left click would open it twice. A balloon click
    // counts once the event that brought it has passed without an activation.
    QObject::connect(icon_.get(), &QSystemTrayIcon::messageClicked, [this] {
        balloonClickPending_ = true;
        QTimer::singleShot(0, icon_.get(), [this] {
            if (std::exchange(balloonClickPending_, false) && handlers_.open)
                handlers_.open();
        });
    });
}

QtTray::~QtTray() = default;

void QtTray::setHandlers(Handlers handlers) { handlers_ = std::move(handlers); }

bool QtTray::available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void QtTray::showIcon(const QString& tip)
{
    icon_->setToolTip(tip);
    icon_->show();
}

void QtTray::setTip(const QString& tip) { icon_->setToolTip(tip); }

void QtTray::showBalloon(const QString& title, const QString& text)
{
    icon_->showMessage(title, text, QSystemTrayIcon::Warning);
}

void QtTray::removeIcon() { icon_->hide(); }

QRect QtTray::geometry() const { return icon_->geometry(); }

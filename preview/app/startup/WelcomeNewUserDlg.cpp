/*
 * Loads the welcome picture once, at construction, and scales it to the fixed dialog size at each
 * paint.
 */
#include "preview/app/startup/WelcomeNewUserDlg.h"

#include "preview/config/PngResource.h"

#include <QMouseEvent>
#include <QPainter>

WelcomeNewUserDlg::WelcomeNewUserDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      picture_(vlconfig::LoadPngResourceImage(IMAGE_ID).value_or(QImage()))
{
    setObjectName(QStringLiteral("dialog261"));
    setFixedSize(WIDTH, HEIGHT);
}

void WelcomeNewUserDlg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    // A picture that could not be loaded is a null image here; the plain background still gives
    // the user something to click away.
    if (picture_.isNull())
        painter.fillRect(rect(), palette().window());
    else
        painter.drawImage(rect(), picture_);
}

void WelcomeNewUserDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        accept();
}

#pragma once

#include <QDialog>
#include <QImage>

// The picture a new user sees before registering: caption-less, above every window,
// the welcome image stretched over the whole dialog. A left click anywhere ends it.
class WelcomeNewUserDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int IMAGE_ID = 264;
    static constexpr int WIDTH = 900;
    static constexpr int HEIGHT = 350;

    explicit WelcomeNewUserDlg(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QImage picture_;
};

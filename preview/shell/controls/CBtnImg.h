#pragma once

#include "preview/shell/controls/BtnLook.h"

#include <QPixmap>
#include <QToolButton>

// A flat push or check button that draws itself: an icon beside, above or right of its
// text, a thin frame while the mouse is over it or holds it, and a tool tip.
//
// Icons are the program's images ":/icons/<id>.png". While the mouse is over the button
// or holds it the first icon shows; the optional normal icon shows otherwise (a check
// box shows it until it is ticked).
class CBtnImg : public QToolButton {
    Q_OBJECT
public:
    // Where the icon stands against the text.
    enum ImgAlign : int { IMG_LEFT = 0, IMG_TOP = 1, IMG_RIGHT = 2 };
    // The check states a check box takes (the indeterminate one shows as ticked).
    enum CheckValue : int { UNCHECKED = 0, CHECKED = 1, INDETERMINATE = 2 };
    static constexpr int MARGIN = 3;
    static constexpr int TOOLTIP_MAX_WIDTH = 400;

    explicit CBtnImg(QWidget* parent = nullptr, bool checkBoxMode = false);

    int imgAlign = IMG_LEFT;
    bool drawBorder = true;

    // Loads both icons at their own size and redraws. Non-zero when the first icon, or a
    // given second one (not 0), cannot be loaded; both are then dropped.
    int setIcon(int firstId, int normalId = 0);
    void setTooltip(const QString& text);

    bool checkBoxMode() const noexcept { return checkBoxMode_; }
    void setCheck(int value);
    int getCheck() const noexcept { return checkState_ ? CHECKED : UNCHECKED; }
    // The default-button mark: the dialog's Enter presses this button.
    void setDefaultMark(bool on);
    bool defaultMark() const noexcept { return defaultMark_; }
    void setFlatLook(bool on) { flat_ = on; update(); }
    bool isHovered() const noexcept { return hover_; }

    // The state as the next drawing would see it.
    BtnState state() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setHover(bool on);
    void trackHover(const QPoint& pos);
    void onClicked();
    const QPixmap* iconFor(BtnIcon icon) const;
    QRect drawIcon(QPainter& painter, const BtnLook& look, const QRect& area, bool hasText) const;
    void drawText(QPainter& painter, const BtnLook& look, const QRect& area) const;

    bool flat_ = true;
    bool hover_ = false;
    bool checkBoxMode_ = false;
    bool checkState_ = false;
    bool defaultMark_ = false;
    bool trackAlways_ = true;
    QPixmap first_;
    QPixmap normal_;
};

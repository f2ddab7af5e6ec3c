/*
 * Events change flags such as hover_ and checkState_ and ask for a repaint; paintEvent then turns
 * the current flags into a BtnLook through state() and btnLookFor and paints from that alone.
 * Mouse moves and entries pass through trackHover, while leaving, losing the focus and being
 * disabled clear the hover directly. The mouse, Enter on the button and Enter caught at the window
 * all end in the clicked signal, where onClicked flips the tick of a check box.
 */
#include "preview/shell/controls/CBtnImg.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <qdrawutil.h>

namespace {

// Gives a null pixmap for id 0 and for an image that cannot be loaded, so callers need only test
// isNull. Id 12 is read from ":/icons/12.png".
QPixmap loadIcon(int id)
{
    QPixmap pixmap;
    if (id == 0 || !pixmap.load(QStringLiteral(":/icons/%1.png").arg(id)) || pixmap.isNull())
        return QPixmap();
    return pixmap;
}

bool isEnter(const QKeyEvent& key)
{
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

} // namespace

CBtnImg::CBtnImg(QWidget* parent, bool checkBoxMode) : QToolButton(parent), checkBoxMode_(checkBoxMode)
{
    // Moves must arrive with no mouse button held too: after a drag out and back, a free move can
    // light the hover again.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    // Connected first, so the tick has already changed when slots that an owner connects directly
    // read getCheck.
    connect(this, &QToolButton::clicked, this, &CBtnImg::onClicked);
}

int CBtnImg::setIcon(int firstId, int normalId)
{
    first_ = loadIcon(firstId);
    normal_ = normalId != 0 ? loadIcon(normalId) : QPixmap();
    // Id 0 means "no icon" for the second one only; as the first id it counts as a failure.
    const bool failed = first_.isNull() || (normalId != 0 && normal_.isNull());
    if (failed) {
        first_ = QPixmap();
        normal_ = QPixmap();
    }
    updateGeometry();
    update();
    return failed ? 1 : 0;
}

// A text 120 pixels wide gets a table of 128, one of 900 gets 400. The text is put in last, so a
// "%1" inside it is not taken for a place marker.
void CBtnImg::setTooltip(const QString& text)
{
    // Rich text wraps; the table keeps long tips to the width a tip may take.
    setToolTip(QStringLiteral("<table width=\"%1\"><tr><td>%2</td></tr></table>")
                   .arg(std::min(TOOLTIP_MAX_WIDTH, fontMetrics().horizontalAdvance(text) + 8))
                   .arg(text.toHtmlEscaped()));
}

void CBtnImg::setCheck(int value)
{
    if (!checkBoxMode_)
        return;
    checkState_ = value == CHECKED || value == INDETERMINATE;
    update();
}

// window() is looked up at the time of the call, so the button must already sit in its dialog;
// without a parent it would watch itself.
void CBtnImg::setDefaultMark(bool on)
{
    defaultMark_ = on;
    if (on)
        window()->installEventFilter(this);
    else
        window()->removeEventFilter(this);
}

void CBtnImg::onClicked()
{
    setFocus(Qt::MouseFocusReason);
    if (checkBoxMode_) {
        checkState_ = !checkState_;
        update();
    }
}

BtnState CBtnImg::state() const
{
    BtnState s;
    s.flat = flat_;
    s.hovered = hover_;
    s.pressed = isDown();
    s.focused = hasFocus();
    s.disabled = !isEnabled();
    s.checkBoxMode = checkBoxMode_;
    s.checkState = checkState_;
    s.drawBorder = drawBorder;
    s.hasFirstIcon = !first_.isNull();
    s.hasNormalIcon = !normal_.isNull();
    return s;
}

void CBtnImg::setHover(bool on)
{
    if (hover_ == on)
        return;
    hover_ = on;
    update();
}

// While the left button is held, hover can be lost but not gained. A press that starts here and is
// dragged out clears it, and dragging back in leaves it off until a move after the release; a drag
// that began elsewhere never lights the button.
void CBtnImg::trackHover(const QPoint& pos)
{
    if (!flat_)
        return;
    const bool leftHeld = QApplication::mouseButtons() & Qt::LeftButton;
    if (leftHeld && !hover_)
        return;
    const bool over = rect().contains(pos) && (trackAlways_ || QApplication::activeWindow() != nullptr);
    setHover(over);
}

void CBtnImg::mouseMoveEvent(QMouseEvent* event)
{
    trackHover(event->position().toPoint());
    QToolButton::mouseMoveEvent(event);
}

void CBtnImg::enterEvent(QEnterEvent* event)
{
    trackHover(event->position().toPoint());
    QToolButton::enterEvent(event);
}

void CBtnImg::leaveEvent(QEvent* event)
{
    setHover(false);
    QToolButton::leaveEvent(event);
}

void CBtnImg::focusOutEvent(QFocusEvent* event)
{
    setHover(false);
    QToolButton::focusOutEvent(event);
}

void CBtnImg::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled()) {
        setHover(false);
        // If the disabled button still has the focus, it goes to the next enabled, visible widget
        // that Tab can reach. The focus chain is a ring, so coming back to this button means there
        // is none, and the parent takes the focus.
        if (QWidget* parent = parentWidget(); parent && hasFocus()) {
            QWidget* next = nextInFocusChain();
            while (next && next != this && !(next->isEnabled() && next->isVisible() && (next->focusPolicy() & Qt::TabFocus)))
                next = next->nextInFocusChain();
            if (next && next != this)
                next->setFocus(Qt::TabFocusReason);
            else
                parent->setFocus();
        }
    } else if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        setHover(false);
    }
    QToolButton::changeEvent(event);
}

// Enter is used up here and does not travel on to the window, so a focused button with the default
// mark is not clicked a second time by eventFilter.
void CBtnImg::keyPressEvent(QKeyEvent* event)
{
    if (isEnter(*event)) {
        click();
        return;
    }
    QToolButton::keyPressEvent(event);
}

bool CBtnImg::eventFilter(QObject* watched, QEvent* event)
{
    // The dialog's Enter presses the default button unless a push button has the focus.
    if (defaultMark_ && event->type() == QEvent::KeyPress && isEnabled() && isVisible() &&
        isEnter(*static_cast<QKeyEvent*>(event)) && watched == window()) {
        click();
        // Keeps the key from the dialog's own Enter handling, which could press another button as
        // well.
        return true;
    }
    return QToolButton::eventFilter(watched, event);
}

const QPixmap* CBtnImg::iconFor(BtnIcon icon) const
{
    switch (icon) {
    case BtnIcon::First:
        return &first_;
    case BtnIcon::Normal:
        return &normal_;
    case BtnIcon::None:
        break;
    }
    return nullptr;
}

// Only the first icon counts, so a normal icon of another size does not change the layout. A 16x16
// icon beside a text of 40x14 gives 59x16, and 71x22 with the outer margins; with the icon on top
// it is 52x39.
QSize CBtnImg::sizeHint() const
{
    const QFontMetrics metrics = fontMetrics();
    const QSize textSize = text().isEmpty() ? QSize() : metrics.size(0, text());
    const QSize iconSize = first_.isNull() ? QSize() : first_.deviceIndependentSize().toSize();
    QSize size;
    if (imgAlign == IMG_TOP)
        size = QSize(std::max(textSize.width(), iconSize.width()), textSize.height() + iconSize.height() + MARGIN);
    else
        size = QSize(textSize.width() + iconSize.width() + MARGIN, std::max(textSize.height(), iconSize.height()));
    return size + QSize(4 * MARGIN, 2 * MARGIN);
}

// Returns the part of area left for the text, or all of it when there is no icon to draw. In an
// area 71 wide starting at 0, a 16 pixel icon on the left stands at x 3 and the text starts at 22.
QRect CBtnImg::drawIcon(QPainter& painter, const BtnLook& look, const QRect& area, bool hasText) const
{
    const QPixmap* pixmap = iconFor(look.icon);
    if (!pixmap || pixmap->isNull())
        return area;
    const QSize size = pixmap->deviceIndependentSize().toSize();
    QPoint at;
    QRect textArea = area;
    if (!hasText) {
        at = QPoint(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    } else if (imgAlign == IMG_TOP) {
        at = QPoint(area.x() + (area.width() - size.width()) / 2, area.y() + MARGIN);
        textArea.setTop(at.y() + size.height());
    } else if (imgAlign == IMG_RIGHT) {
        // right() is the last pixel inside the area, hence the + 1: with a width of 71 it is 70,
        // and a 16 pixel icon starts at 52.
        at = QPoint(area.right() - MARGIN - size.width() + 1, area.y() + (area.height() - size.height()) / 2);
        textArea.setRight(at.x() - MARGIN);
    } else {
        at = QPoint(area.x() + MARGIN, area.y() + (area.height() - size.height()) / 2);
        textArea.setLeft(at.x() + size.width() + MARGIN);
    }
    if (look.iconDisabled)
        painter.drawPixmap(at, QIcon(*pixmap).pixmap(size, devicePixelRatioF(), QIcon::Disabled));
    else
        painter.drawPixmap(at, *pixmap);
    return textArea;
}

void CBtnImg::drawText(QPainter& painter, const BtnLook& look, const QRect& area) const
{
    const QString label = text();
    if (label.isEmpty())
        return;
    const int flags = Qt::AlignCenter | Qt::TextWordWrap;
    if (look.textEmbossed) {
        // The light copy, one pixel right and down, has to be drawn first so that the darker text
        // lies over it.
        painter.setPen(palette().color(QPalette::Light));
        painter.drawText(area.translated(1, 1), flags, label);
        painter.setPen(palette().color(QPalette::Mid));
    } else {
        // Every pair of colours is the system's button face and text.
        painter.setPen(palette().color(QPalette::ButtonText));
    }
    painter.drawText(area, flags, label);
}

void CBtnImg::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const BtnLook look = btnLookFor(state());
    painter.fillRect(rect(), palette().color(QPalette::Button));
    if (look.frame != BtnFrame::None)
        qDrawShadePanel(&painter, rect(), palette(), look.frame == BtnFrame::Sunken, 1);
    QRect area = rect();
    // Shifting the area after the fill and the frame moves icon and text together while the frame
    // stays in place.
    if (look.shifted)
        area.translate(1, 1);
    const QRect textArea = drawIcon(painter, look, area, !text().isEmpty());
    drawText(painter, look, textArea);
}

/*
 * Paints value-bound buttons and keeps the state of radio groups. A button asks its virtual
 * isInherited, isRadio and isCheckedItem when it paints, so a change of state only needs a repaint
 * to show. The radio buttons of one field share a RadioGroup: a click goes to the group, which
 * records the choice and repaints its buttons. Pending edits of the other buttons live in
 * ValueUIBtn, of which three kinds are instantiated here.
 */
#include "preview/config/forms/ValueUIButton.h"

#include "preview/config/forms/RunningShowCtrls.h"
#include "preview/shell/RadioStateTable.h"

#include <QPainter>

#include <algorithm>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace CfgUI {

namespace {

const QColor OWN_TEXT(0, 0, 255);

// The style's state flags of a themed radio state (1..4 unchecked normal, hot, pressed,
// disabled; 5..8 the same checked).
QStyle::State radioStyleState(int themeState)
{
    QStyle::State state = QStyle::State_None;
    // The states repeat in fours: 7 gives (7 - 1) % 4 = 2, pressed, and being above 4 it is
    // checked, so the flags are On, Enabled and Sunken.
    const int kind = (themeState - 1) % 4;
    state |= themeState > 4 ? QStyle::State_On : QStyle::State_Off;
    if (kind != 3)
        state |= QStyle::State_Enabled;
    if (kind == 1)
        state |= QStyle::State_MouseOver;
    if (kind == 2)
        state |= QStyle::State_Sunken;
    return state;
}

} // namespace

QColor valueButtonTextColour(const QPalette& palette, bool enabled, bool inherited, bool radio, bool checked)
{
    if (!enabled)
        return palette.color(QPalette::Disabled, QPalette::ButtonText);
    if (inherited || (radio && !checked))
        return palette.color(QPalette::Active, QPalette::ButtonText);
    return OWN_TEXT;
}

// The switch is read once, here, so a later change does not reach an existing button. A negative
// bit becomes a huge number in the cast and counts as off once an App part exists.
ValueUIButton::ValueUIButton(int showCtrlsBit, const QString& text, QWidget* parent)
    : QPushButton(text, parent), shown_(runningUserShows(static_cast<std::size_t>(showCtrlsBit)))
{
    setAttribute(Qt::WA_Hover);
}

QColor ValueUIButton::textColour() const
{
    return valueButtonTextColour(palette(), isEnabled(), isInherited(), isRadio(), isCheckedItem());
}

void ValueUIButton::showBound()
{
    setVisible(shown_);
    if (shown_)
        repaint();
}

void ValueUIButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    if (hasFocus())
        option.state |= QStyle::State_HasFocus;
    if (isRadio()) {
        paintRadio(painter, option);
        return;
    }
    if (hot_)
        option.state |= QStyle::State_MouseOver;
    // The bevel is drawn without its label, so that the text can be drawn in the colour that tells
    // own from inherited.
    painter.drawControl(QStyle::CE_PushButtonBevel, option);
    const QRect textRect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    painter.setPen(textColour());
    painter.drawText(textRect, Qt::AlignCenter | Qt::TextSingleLine, text());
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

void ValueUIButton::paintRadio(QPainter& painter, QStyleOptionButton& option)
{
    // The four flags form the index into RadioStateTable. Keyboard focus counts as pressed here.
    const unsigned key = (isEnabled() ? RADIO_ENABLED : 0u) | (isCheckedItem() ? RADIO_CHECKED : 0u) |
                         (hot_ ? RADIO_HOT : 0u) | (isDown() || hasFocus() ? RADIO_PRESSED : 0u);
    const int side = std::min(height(), width());
    QStyleOptionButton glyph = option;
    glyph.state = radioStyleState(RadioStateTable[key].themeState);
    const int indicator = style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, &option, this);
    // The glyph is no larger than the style's indicator or the button itself. A button 100 wide
    // and 20 high with a 13 pixel indicator gets a 13 pixel glyph at y = 3, and its text starts at
    // x = 17 with 83 pixels of room.
    const int size = std::min(side, indicator);
    glyph.rect = QRect(0, (height() - size) / 2, size, size);
    style()->drawPrimitive(QStyle::PE_IndicatorRadioButton, &glyph, &painter, this);
    // A button no wider than it is high shows the glyph alone.
    if (width() > side) {
        painter.setPen(textColour());
        painter.drawText(QRect(size + 4, 0, width() - size - 4, height()), Qt::AlignVCenter | Qt::TextSingleLine,
                         text());
    }
    if (option.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}

void ValueUIButton::enterEvent(QEnterEvent* event)
{
    hot_ = true;
    update();
    QPushButton::enterEvent(event);
}

void ValueUIButton::leaveEvent(QEvent* event)
{
    hot_ = false;
    update();
    QPushButton::leaveEvent(event);
}

// The header declares these three as extern templates, so their code has to be generated here for
// the linker to find.
template class ValueUIBtn<std::string>;
template class ValueUIBtn<Cfg::ShowCtrls>;
template class ValueUIBtn<Cfg::Rect>;

namespace Impl_ {

// Checks the button that stands for the bound value. With null no button is checked. The state is
// complete before the second loop, because showing a button repaints it at once.
void RadioGroup::bind(Cfg::Value<bool>* bound)
{
    value = bound;
    shownInherited = bound && bound->inherited;
    checked = nullptr;
    for (RadBtn<bool>* button : buttons)
        if (bound && button->represents() == bound->value)
            checked = button;
    for (RadBtn<bool>* button : buttons)
        button->showBoundValue();
}

// Changes only what the group shows; the bound value keeps its old content and flag.
void RadioGroup::choose(const RadBtn<bool>& button)
{
    checked = &button;
    shownInherited = false;
    repaint();
}

void RadioGroup::repaint()
{
    for (RadBtn<bool>* button : buttons)
        button->update();
}

// The base class is initialised first, so group is still usable for its bit before it is moved
// into group_. The body must use group_, as group is empty by then.
RadBtn<bool>::RadBtn(std::shared_ptr<RadioGroup> group, bool represents, const QString& text, QWidget* parent)
    : ValueUIButton(group->showCtrlsBit, text, parent), group_(std::move(group)), represents_(represents)
{
    group_->buttons.push_back(this);
    connect(this, &QPushButton::clicked, this, [this] { group_->choose(*this); });
}

// The group may outlive this button through its other owners, so both of its plain pointers to the
// button have to go.
RadBtn<bool>::~RadBtn()
{
    auto& buttons = group_->buttons;
    buttons.erase(std::remove(buttons.begin(), buttons.end(), this), buttons.end());
    if (group_->checked == this)
        group_->checked = nullptr;
}

} // namespace Impl_

} // namespace CfgUI

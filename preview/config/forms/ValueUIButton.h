#pragma once

#include "servicelib/cfg/CfgValue.h"
#include "servicelib/cfg/Geometry.h"
#include "servicelib/cfg/ShowCtrls.h"

#include <QPushButton>

#include <memory>
#include <optional>
#include <string>
#include <vector>

class QStyleOptionButton;

namespace CfgUI {

// The text colour of a value-bound button: grey when disabled; the normal button text
// for an inherited value and for a radio button that is not checked; else blue.
QColor valueButtonTextColour(const QPalette& palette, bool enabled, bool inherited, bool radio, bool checked);

// A button that shows a configuration value and whether it is the node's own: drawn
// through the style as a push button or a radio button (its state from RadioStateTable),
// hot while the pointer is over it, hidden for good when the running user's show_ctrls
// switch is off. The owning form handles clicks and writes pending values back.
class ValueUIButton : public QPushButton {
    Q_OBJECT
public:
    ValueUIButton(int showCtrlsBit, const QString& text, QWidget* parent);

    virtual bool isInherited() const { return false; }
    virtual bool isRadio() const { return false; }
    virtual bool isCheckedItem() const { return false; }

    // The switch's value when the button was made.
    bool shownByUser() const noexcept { return shown_; }
    bool hot() const noexcept { return hot_; }
    QColor textColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    // Shows the button (repainted at once) when its switch is on, else hides it.
    void showBound();

private:
    void paintRadio(QPainter& painter, QStyleOptionButton& option);

    bool shown_;
    bool hot_ = false;
};

// A button bound to a Cfg::Value<T> with a pending edit: state 0 nothing pending, 1 an
// own value pending, 2 the parent's value chosen.
template <class T>
class ValueUIBtn : public ValueUIButton {
public:
    using ValueUIButton::ValueUIButton;

    bool isInherited() const override { return pendingState_ == 2 || (pendingState_ == 0 && value_ && value_->inherited); }

    // Binds the value, drops what was pending, and shows the button.
    void bind(Cfg::Value<T>* value)
    {
        value_ = value;
        pending_.reset();
        pendingState_ = 0;
        showBound();
    }
    // The value edited (a copy of the bound one at the first edit).
    T& pendingValue()
    {
        if (!pending_)
            pending_ = value_ ? value_->value : T{};
        pendingState_ = 1;
        update();
        return *pending_;
    }
    void chooseParent()
    {
        pending_.reset();
        pendingState_ = 2;
        update();
    }
    int pendingState() const noexcept { return pendingState_; }
    // What an editor starts from: the pending value, else a copy of the bound one.
    T editValue() const
    {
        if (pending_)
            return *pending_;
        return value_ ? value_->value : T{};
    }
    // An own value chosen (state 1).
    void setPending(T value)
    {
        pending_ = std::move(value);
        pendingState_ = 1;
        update();
    }
    // Writes what is pending into the bound value and keeps it pending, so the form
    // still counts it as an edit until the part is written.
    void writeThrough(const T& parentValue)
    {
        if (!value_ || pendingState_ == 0)
            return;
        if (pendingState_ == 2)
            *value_ = Cfg::Value<T>{parentValue, true};
        else
            *value_ = Cfg::Value<T>{*pending_, false};
        update();
    }
    // Nothing pending any more (the value was written).
    void clearPending()
    {
        pending_.reset();
        pendingState_ = 0;
        update();
    }
    Cfg::Value<T>* bound() const noexcept { return value_; }
    void unbind() noexcept { value_ = nullptr; }
    // Writes what is pending into the bound value.
    void commit(const T& parentValue)
    {
        if (!value_ || pendingState_ == 0)
            return;
        if (pendingState_ == 2)
            *value_ = Cfg::Value<T>{parentValue, true};
        else
            *value_ = Cfg::Value<T>{*pending_, false};
        pending_.reset();
        pendingState_ = 0;
        update();
    }

private:
    Cfg::Value<T>* value_ = nullptr;
    std::optional<T> pending_;
    int pendingState_ = 0;
};

namespace Impl_ {

template <class T>
class RadBtn;

// The radio buttons of one bool field: the bound value, whether the value shown is
// inherited, and which button is checked.
struct RadioGroup {
    std::vector<RadBtn<bool>*> buttons;
    int showCtrlsBit = 0;
    Cfg::Value<bool>* value = nullptr;
    bool shownInherited = false;
    const RadBtn<bool>* checked = nullptr;

    void bind(Cfg::Value<bool>* bound);
    // The user's choice: own from now on.
    void choose(const RadBtn<bool>& button);
    void repaint();
};

template <>
class RadBtn<bool> : public ValueUIButton {
public:
    // represents: the value this button stands for.
    RadBtn(std::shared_ptr<RadioGroup> group, bool represents, const QString& text, QWidget* parent);
    ~RadBtn() override;

    bool isInherited() const override { return group_->value && group_->shownInherited; }
    bool isRadio() const override { return true; }
    bool isCheckedItem() const override { return group_->checked == this; }
    bool represents() const noexcept { return represents_; }
    void showBoundValue() { showBound(); }

private:
    std::shared_ptr<RadioGroup> group_;
    bool represents_;
};

} // namespace Impl_

extern template class ValueUIBtn<std::string>;
extern template class ValueUIBtn<Cfg::ShowCtrls>;
extern template class ValueUIBtn<Cfg::Rect>;

} // namespace CfgUI

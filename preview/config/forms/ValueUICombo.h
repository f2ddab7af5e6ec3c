#pragma once

#include "preview/config/controls/ComboAutoSel.h"
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/CfgValue.h"

#include <functional>
#include <optional>
#include <string>

namespace CfgUI {

inline constexpr const char* USE_PARENT_VALUE = "Use Parent Node Value";
inline constexpr int USE_PARENT_DATA = -2;

// A combo box bound to one field value of a part. It shows whether the value is the
// node's own (blue text) or inherited (the normal colour), offers "Use Parent Node Value"
// (the last item, data -2) once the value differs from the parent's, hides with its label
// when the running user's show_ctrls switch is off, and writes back only on commitValue.
// User edits (typing: textEdited; a choice: activated) mark it changed; values set by the
// program never do. A fixed list selects by type-ahead; a free-text combo's list holds
// only "Use Parent Node Value"; numeric free-text combos take digits only.
class ValueUICombo : public ComboAutoSel {
    Q_OBJECT
public:
    ValueUICombo(int showCtrlsBit, QWidget* label, QWidget* parent);

    virtual bool isFixedList() const { return false; }
    virtual bool isNumeric() const { return true; }
    virtual bool isInherited() const { return false; }
    // Shows the bound value; false (and hidden with its label) when the switch is off.
    virtual bool showValue();

    void showParentItem(bool offer);
    // Selects the item of exactly that text, inserted at the top when there is none.
    void selectText(const QString& text);
    void markChanged();

    bool changed() const noexcept { return changed_; }
    // The form's item has a part above it; without one the parent item is never offered.
    void setHasParent(bool hasParent) { hasParent_ = hasParent; }
    QWidget* label() const noexcept { return label_; }
    bool parentItemChosen() const;

    void showPopup() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void clearChanged()
    {
        changed_ = false;
        parentChosen_ = false;
        updateColour();
    }

    void updateColour();

private:
    void onActivated(int index);
    // Removes the items other than "Use Parent Node Value" (free text) but the first keep.
    void dropTypedItems(int keep);
    bool isTypedItem(int index) const;
    // Free text: the edit shows text (set only when it shows something else).
    void keepEditText(const QString& text);

    bool changed_ = false;
    bool hasParent_ = true;
    // Free text: "Use Parent Node Value" was chosen and nothing typed since.
    bool parentChosen_ = false;
    // The colour last set: blue or not; none before the first.
    std::optional<bool> colourShown_;
    int showBit_;
    QWidget* label_;
};

// A combo bound to a Cfg::Value<T>: int and std::string free text, bool and the two App
// enums as fixed lists (the item index is the value).
template <class T>
class ValUI : public ValueUICombo {
public:
    using Callback = std::function<bool(Cfg::Value<T>&)>;
    using ValueUICombo::ValueUICombo;

    bool isFixedList() const override;
    bool isNumeric() const override;
    bool isInherited() const override { return !value_ || value_->inherited; }
    bool showValue() override;

    // Binds the value (a field of the node's own part) and shows it.
    void bind(Cfg::Value<T>* value)
    {
        value_ = value;
        showValue();
    }
    Cfg::Value<T>* bound() const noexcept { return value_; }
    // Lets go of the value; the control keeps what it shows.
    void unbind() noexcept { value_ = nullptr; }

    // When changed: "Use Parent Node Value" chosen takes the parent's value, inherited;
    // otherwise the control's value, own, then the callback (true: shown again).
    void commitValue(const T& parentValue, Callback callback = {});

private:
    Cfg::Value<T>* value_ = nullptr;
};

extern template class ValUI<int>;
extern template class ValUI<std::string>;
extern template class ValUI<bool>;
extern template class ValUI<Cfg::PriorityDelivery>;
extern template class ValUI<Cfg::Deviation>;

} // namespace CfgUI

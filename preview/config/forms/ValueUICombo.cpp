/*
 * Combo boxes that show a configuration value and let the user type or choose an own one or go
 * back to the parent's. showValue loads the bound value and resets the edit state, user edits pass
 * through markChanged, which recolours the combo and tells the form, and commitValue writes the
 * outcome back. The "use parent" entry is kept as the last item, and several methods rely on that.
 * Combos for int and std::string take free text, the others choose from a fixed list by index.
 */
#include "preview/config/forms/ValueUICombo.h"

#include "preview/config/forms/CfgFormViewBase.h"
#include "preview/config/forms/IntText.h"
#include "preview/config/forms/RunningShowCtrls.h"
#include "preview/shell/StringConv.h"

#include <QApplication>
#include <QEvent>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace CfgUI {

namespace {

const QColor OWN_TEXT(0, 0, 255);

// An item without data would convert to 0, so validity is tested first.
bool isParentData(const QVariant& data) { return data.isValid() && data.toInt() == USE_PARENT_DATA; }

} // namespace

ValueUICombo::ValueUICombo(int showCtrlsBit, QWidget* label, QWidget* parent)
    : ComboAutoSel(parent, true), showBit_(showCtrlsBit), label_(label)
{
    // textEdited fires only for typing by the user, not for text set by code. Typing also takes
    // back an earlier choice of the parent item.
    connect(lineEdit(), &QLineEdit::textEdited, this, [this] {
        parentChosen_ = false;
        markChanged();
    });
    connect(this, qOverload<int>(&QComboBox::activated), this, &ValueUICombo::onActivated);
}

bool ValueUICombo::showValue()
{
    // Asked again each time a value is shown. A hidden combo returns before its edit state or text
    // is touched.
    const bool shown = runningUserShows(static_cast<std::size_t>(showBit_));
    setVisible(shown);
    if (label_)
        label_->setVisible(shown);
    if (!shown)
        return false;
    changed_ = false;
    parentChosen_ = false;
    if (!isFixedList())
        dropTypedItems(1); // the list opens with none of them anyway; they would pile up
    // An unedited inherited value has nothing to go back from, so the parent item is offered only
    // for an own value with a parent.
    showParentItem(!isInherited() && hasParent_);
    if (!isFixedList()) {
        lineEdit()->setReadOnly(false);
        // bool counts as numeric too but has a fixed list, so only int gets the digits-only
        // validator.
        if (isNumeric()) {
            if (!lineEdit()->validator())
                lineEdit()->setValidator(
                    new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), lineEdit()));
        } else {
            lineEdit()->setValidator(nullptr);
        }
    } else {
        lineEdit()->setReadOnly(true);
    }
    updateColour();
    return true;
}

// Adding, removing or selecting items can make QComboBox replace the edit text; this puts it back.
void ValueUICombo::keepEditText(const QString& text)
{
    if (!isFixedList() && lineEdit()->text() != text)
        setEditText(text);
}

void ValueUICombo::showParentItem(bool offer)
{
    // Only the last item is checked. New texts are inserted at position 0, which keeps the parent
    // item at the end.
    const bool last = count() > 0 && isParentData(itemData(count() - 1));
    if (offer && !last) {
        const QString text = currentText();
        addItem(QString::fromLatin1(USE_PARENT_VALUE), USE_PARENT_DATA);
        keepEditText(text);
    } else if (!offer && last) {
        const QString text = currentText();
        removeItem(count() - 1);
        keepEditText(text);
    }
}

// Selects the item with this text, making one if needed. When a combo that showed 15 is bound to
// 30, showValue keeps item 0, and here that item is renamed to 30 instead of a second one being
// added.
void ValueUICombo::selectText(const QString& text)
{
    int at = findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at < 0) {
        // A free-text combo reuses its one typed item rather than piling up more.
        if (!isFixedList() && count() > 0 && isTypedItem(0))
            setItemText(0, text);
        else
            insertItem(0, text);
        at = 0;
    }
    if (currentIndex() != at)
        setCurrentIndex(at);
    keepEditText(text);
}

// Only the first change since the value was shown does anything, so the form is told once and not
// for each key. The parent item is now offered even for an inherited value, as the way to undo the
// edit.
void ValueUICombo::markChanged()
{
    if (changed_)
        return;
    changed_ = true;
    updateColour();
    if (hasParent_)
        showParentItem(true);
    if (CfgFormViewBase* form = CfgFormViewBase::formOf(this))
        form->onCfgFormChanged();
}

bool ValueUICombo::parentItemChosen() const
{
    // In a free-text combo the user can type over the chosen item, so the choice is kept in a flag
    // instead of being read from the index.
    if (!isFixedList())
        return parentChosen_;
    return currentIndex() >= 0 && isParentData(itemData(currentIndex()));
}

void ValueUICombo::onActivated(int index)
{
    const bool parentItem = isParentData(itemData(index));
    if (!isFixedList())
        parentChosen_ = parentItem;
    if (parentItem && isInherited()) {
        // Back to the inherited value: the edit is undone.
        showValue();
        if (CfgFormViewBase* form = CfgFormViewBase::formOf(this))
            form->onCfgFormChanged();
        return;
    }
    // An own value is not changed yet; the choice of the parent takes effect in commitValue.
    markChanged();
}

// Opens a free-text list with at most the parent item and any items whose data is -1, dropping the
// typed ones. The edit text is saved and restored around this, since selecting index -1 clears it.
void ValueUICombo::showPopup()
{
    if (!isFixedList()) {
        const QString text = currentText();
        const bool chosen = parentChosen_;
        dropTypedItems(0);
        if (hasParent_ && (changed_ || !isInherited()))
            showParentItem(true);
        // The parent item is the last one, hence count() - 1.
        setCurrentIndex(chosen ? count() - 1 : -1);
        setEditText(text);
        parentChosen_ = chosen;
    }
    ComboAutoSel::showPopup();
}

bool ValueUICombo::isTypedItem(int index) const
{
    // Items without data are the typed ones; data of -1 exempts an item from being dropped.
    const QVariant data = itemData(index);
    return !isParentData(data) && !(data.isValid() && data.toInt() == -1);
}

void ValueUICombo::dropTypedItems(int keep)
{
    // Runs backwards so that a removal does not shift the items still to be checked.
    for (int i = count() - 1; i >= keep; --i)
        if (isTypedItem(i))
            removeItem(i);
}

bool ValueUICombo::eventFilter(QObject* watched, QEvent* event)
{
    // Free-text combos bypass the event filter of ComboAutoSel and use the plain QComboBox one.
    if (!isFixedList())
        return QComboBox::eventFilter(watched, event);
    return ComboAutoSel::eventFilter(watched, event);
}

void ValueUICombo::updateColour()
{
    const bool blue = changed_ || !isInherited();
    // colourShown_ is empty at first, so the first call always sets a palette; later calls act
    // only when the colour changes.
    if (colourShown_ && *colourShown_ == blue)
        return;
    colourShown_ = blue;
    // Starts from the application's palette, not the combo's own, so that an earlier blue is gone
    // when the value is inherited again.
    QPalette palette = QApplication::palette(this);
    if (blue) {
        palette.setColor(QPalette::Text, OWN_TEXT);
        palette.setColor(QPalette::ButtonText, OWN_TEXT);
    }
    setPalette(palette);
    lineEdit()->setPalette(palette);
}

// ValUI<T>

template <class T>
bool ValUI<T>::isFixedList() const
{
    return !(std::is_same_v<T, int> || std::is_same_v<T, std::string>);
}

template <class T>
bool ValUI<T>::isNumeric() const
{
    return std::is_same_v<T, int> || std::is_same_v<T, bool>;
}

template <class T>
bool ValUI<T>::showValue()
{
    if (!ValueUICombo::showValue())
        return false;
    // Without a bound value the combo is shown, but its text is left alone.
    if (!value_)
        return true;
    if constexpr (std::is_same_v<T, int>)
        selectText(QString::number(value_->value));
    else if constexpr (std::is_same_v<T, std::string>)
        selectText(fromUtf8(value_->value));
    else if constexpr (std::is_same_v<T, bool>)
        setCurrentIndex(value_->value ? 1 : 0);
    else
        setCurrentIndex(static_cast<int>(value_->value));
    return true;
}

// Writes the edit into the bound value and ends it; without an edit or a bound value nothing is
// written. The callback sees only own values, after they are stored, and returns true to have the
// value shown again, for instance after correcting it.
template <class T>
void ValUI<T>::commitValue(const T& parentValue, Callback callback)
{
    if (!changed() || !value_)
        return;
    if (parentItemChosen()) {
        value_->value = parentValue;
        value_->inherited = true;
    } else {
        value_->inherited = false;
        // Text that is not a number still gives an int: "12abc" is stored as 12 and an empty field
        // as 0. In the last branch an index of -1, nothing selected, is stored as 0.
        if constexpr (std::is_same_v<T, int>)
            value_->value = intFromText(toUtf8(currentText()));
        else if constexpr (std::is_same_v<T, std::string>)
            value_->value = toUtf8(currentText());
        else if constexpr (std::is_same_v<T, bool>)
            value_->value = currentIndex() != 0;
        else
            value_->value = static_cast<T>(std::max(currentIndex(), 0));
        if (callback && callback(*value_))
            showValue();
    }
    clearChanged();
}

// The member templates above are defined in this source only, so a combo for another type needs
// its own line here to link.
template class ValUI<int>;
template class ValUI<std::string>;
template class ValUI<bool>;
template class ValUI<Cfg::PriorityDelivery>;
template class ValUI<Cfg::Deviation>;

} // namespace CfgUI

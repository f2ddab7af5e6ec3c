/*
 * Turns key presses in the combo's edit or its list into type-ahead steps. The event filter picks
 * out characters and Backspace, typeKey hands the selected part of the edit text to typeAhead as
 * the prefix so far, and the result moves the selection in the combo and the list. The prefix is
 * stored nowhere but in the edit's selection, so code that changes that selection changes what the
 * next key searches for.
 */
#include "preview/config/controls/ComboAutoSel.h"

#include "preview/config/controls/TypeAhead.h"

#include <QAbstractItemView>
#include <QKeyEvent>
#include <QLineEdit>

#include <algorithm>

namespace {

// The combo's edit: it keeps its selection when it gets the focus, where a line edit
// would select all of its text, so that typing starts a new prefix.
class TypeAheadEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override
    {
        const int start = selectionStart();
        const int length = selectedText().size();
        const int cursor = cursorPosition();
        QLineEdit::focusInEvent(event);
        // Undoes a select-all made by the base handler. With "Sales" and "Sa" selected before, 5
        // >= 5 and 2 < 5, so the two characters are selected again. Without an earlier selection
        // start is -1 and just the cursor goes back.
        if (selectedText().size() >= text().size() && length < text().size()) {
            if (start >= 0)
                setSelection(start, length);
            else
                setCursorPosition(std::min(cursor, static_cast<int>(text().size())));
        }
    }
};

} // namespace

ComboAutoSel::ComboAutoSel(QWidget* parent, bool reportSelection) : QComboBox(parent), report_(reportSelection)
{
    setEditable(true);
    setLineEdit(new TypeAheadEdit(this));
    setInsertPolicy(QComboBox::NoInsert);
    // Qt gives an editable combo a default completer, which would compete with the type-ahead for
    // the edit's selection.
    setCompleter(nullptr);
    // The text only ever shows an item; a read-only edit also shows no caret.
    lineEdit()->setReadOnly(true);
    lineEdit()->installEventFilter(this);
    view()->installEventFilter(this);
}

bool ComboAutoSel::typeKey(QChar key)
{
    const char16_t code = key.unicode();
    if (code != TYPE_AHEAD_BACKSPACE && code < 32)
        return false;
    if (!view()->isVisible())
        showPopup();
    QLineEdit* edit = lineEdit();
    const QString prefix = edit->selectedText();
    const int selStart = edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition();
    QStringList items;
    items.reserve(count());
    for (int i = 0; i < count(); ++i)
        items << itemText(i);
    const TypeAheadStep step = typeAhead(items, prefix, selStart, code);
    // A key that finds nothing is still consumed; item and prefix stay as they were.
    if (step.select < 0)
        return true;
    // This rewrites the edit text, so the prefix can only be selected after it.
    setCurrentIndex(step.select);
    view()->setCurrentIndex(model()->index(step.select, modelColumn(), rootModelIndex()));
    view()->scrollTo(view()->currentIndex());
    edit->setSelection(0, step.prefixLength);
    // Qt does not emit activated for a change made by setCurrentIndex.
    if (report_)
        emit activated(step.select);
    return true;
}

bool ComboAutoSel::eventFilter(QObject* watched, QEvent* event)
{
    const bool fromEdit = watched == lineEdit();
    if ((fromEdit || watched == view()) && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QString text = key->text();
        if (key->key() == Qt::Key_Backspace)
            return typeKey(QChar(TYPE_AHEAD_BACKSPACE));
        if (text.size() == 1 && text[0].unicode() >= 32 && !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))
            return typeKey(text[0]);
    }
    if (fromEdit && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        showPopup();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}

#pragma once

#include <QString>

#include <optional>

class QDialog;
class QLineEdit;
class QPushButton;
class QWidget;

namespace Cfg {
class ShowCtrls;
}
namespace qtmfc {
class Prompts;
}

// What the extraction editors' windows share: named controls, the boxes, the user's
// show_ctrls switches and the reading of number edits.
namespace zonedlg {

// Names a control by its resource id, so that tests and the focus moves find it.
template <class W>
W* named(W* widget, int id)
{
    widget->setObjectName(QString::number(id));
    return widget;
}

qtmfc::Prompts& prompts();
// The switches of the configuration in use; null before the start-up found one.
const Cfg::ShowCtrls* showCtrls();
// Gives the control of that id the focus when it is visible.
void focusControl(QWidget& dialog, int id);

// The layout of a small test dialog: the prompt, the edit under it and the default "Test"
// button (named testId) at the lower right; the button.
QPushButton* promptEditAndTest(QDialog& dialog, const QString& prompt, QWidget* edit, int testId);

// A whole number from 0 to max typed into the edit; otherwise the number box (caption:
// the dialog's title), the focus on the edit, and nothing.
std::optional<unsigned> readUnsigned(QLineEdit& edit, unsigned max, QWidget& dialog);
// Any int; otherwise the same.
std::optional<int> readInt(QLineEdit& edit, QWidget& dialog);

} // namespace zonedlg

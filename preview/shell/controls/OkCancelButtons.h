#pragma once

#include <functional>

class QDialog;
class QDialogButtonBox;

// The OK and Cancel buttons of a dialog, named by their results (IDOK, IDCANCEL): OK runs
// onOk (which ends the dialog), Cancel rejects it.
QDialogButtonBox* okCancelButtons(QDialog& dialog, std::function<void()> onOk);

#pragma once

#include <QComboBox>

// A drop-down list whose items are found by typing: each character extends the typed
// prefix and selects the first item beginning with it (ignoring case); Backspace
// shortens it. The typed prefix shows selected in the edit text, which is otherwise
// read-only; a click opens the list. Each selection made by typing is reported as the
// user's choice (activated), unless the combo was made without reports.
class ComboAutoSel : public QComboBox {
    Q_OBJECT
public:
    explicit ComboAutoSel(QWidget* parent = nullptr, bool reportSelection = true);

    // Runs one key of the type-ahead; true when it was one (a character or Backspace).
    bool typeKey(QChar key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool report_;
};

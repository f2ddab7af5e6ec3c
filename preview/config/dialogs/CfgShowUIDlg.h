#pragma once

#include "servicelib/cfg/ShowCtrls.h"

#include <QDialog>

#include <vector>

class QListWidget;

// "UI Elements Visibility" (dialog 210): the labelled show_ctrls switches in two lists,
// "Visible/Enabled" and "Hidden/Disabled"; "<<" and ">>" move the selected rows across
// (they stay selected on the other side). Positions without a label are never changed.
// DoModal: SET_ID with the edited set in showCtrls(), USE_PARENT_ID, or IDCANCEL.
class CfgShowUIDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 210;
    static constexpr int VISIBLE_ID = 1126;
    static constexpr int HIDDEN_ID = 1494;
    static constexpr int SHOW_ID = 1344;  // "<<"
    static constexpr int HIDE_ID = 1345;  // ">>"
    static constexpr int SET_ID = 1;
    static constexpr int USE_PARENT_ID = 3;
    static constexpr int CANCEL_ID = 2;
    static constexpr int OWN_RESULT = SET_ID;
    static constexpr int PARENT_RESULT = USE_PARENT_ID;

    CfgShowUIDlg(QWidget* parent, const Cfg::ShowCtrls& showCtrls);

    int DoModal();
    const Cfg::ShowCtrls& showCtrls() const noexcept { return set_; }
    QListWidget* visibleList() const noexcept { return visible_; }
    QListWidget* hiddenList() const noexcept { return hidden_; }

    // "<<": the selected hidden rows become visible.
    void showSelected() { move(*hidden_, true); }
    // ">>": the selected visible rows become hidden.
    void hideSelected() { move(*visible_, false); }

private:
    void fill();
    void move(QListWidget& from, bool show);

    Cfg::ShowCtrls set_;
    QListWidget* visible_;
    QListWidget* hidden_;
};

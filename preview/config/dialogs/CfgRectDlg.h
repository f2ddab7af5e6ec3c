#pragma once

#include "servicelib/cfg/Geometry.h"

#include <QDialog>

class QLineEdit;

// "Print Area" (dialog 214): the four sides of the print area. "OK" takes the boxes
// only when each holds an integer: the first box that does not is reported once and
// gets the focus, and the dialog stays open with the rectangle unchanged.
// DoModal: IDOK with rect(), RESET_ID ("Reset To Inh"), or IDCANCEL.
class CfgRectDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 214;
    static constexpr int TOP_ID = 1294;
    static constexpr int LEFT_ID = 1293;
    static constexpr int RIGHT_ID = 1295;
    static constexpr int BOTTOM_ID = 1296;
    static constexpr int OK_ID = 1;
    static constexpr int RESET_ID = 3;
    static constexpr int CANCEL_ID = 2;
    static constexpr int OWN_RESULT = OK_ID;
    static constexpr int PARENT_RESULT = RESET_ID;
    static constexpr const char* NOT_AN_INTEGER = "Please enter an integer.";

    CfgRectDlg(QWidget* parent, const Cfg::Rect& rect);

    int DoModal();
    const Cfg::Rect& rect() const noexcept { return rect_; }
    QLineEdit* edit(int id) const;

    // "OK": true when the rectangle was taken and the dialog ended.
    bool onOK();

private:
    Cfg::Rect rect_;
    QLineEdit* left_;
    QLineEdit* top_;
    QLineEdit* right_;
    QLineEdit* bottom_;
};

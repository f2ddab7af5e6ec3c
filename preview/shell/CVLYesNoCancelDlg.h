#pragma once

#include "preview/qtmfc/DialogResult.h"

#include <QDialog>
#include <QString>

// What the question asks and what the user chose; free of widgets.
struct YesNoCancelChoice {
    QString title;
    QString yesText;
    QString noText;
    // IDYES, IDNO, or IDCANCEL while nothing was chosen.
    int result = qtmfc::IDCANCEL;
};

// The common question with two caller-supplied answers ("New search" / "Combine with
// previous" and the like): IDYES, IDNO, or IDCANCEL when the user closes it.
class CVLYesNoCancelDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 106;
    static constexpr int YES_ID = qtmfc::IDYES;
    static constexpr int NO_ID = qtmfc::IDNO;
    static constexpr int CANCEL_ID = qtmfc::IDCANCEL;

    CVLYesNoCancelDlg(QWidget* parent, const QString& title, const QString& yesText, const QString& noText);

    int doModal();
    const YesNoCancelChoice& choice() const noexcept { return choice_; }

private:
    void choose(int result);

    YesNoCancelChoice choice_;
};

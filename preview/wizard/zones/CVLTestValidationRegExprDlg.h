#pragma once

#include <QDialog>
#include <QString>

#include <string>

class CEditValidMulti;

// "Test Validation Expression": checks typed text against a validation expression; the
// text shows red while it does not match.
class CVLTestValidationRegExprDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 2098;
    static constexpr int ID_INPUT = 1298;
    static const QString DEFAULT_FAILURE_TEXT;

    // An empty failure text takes DEFAULT_FAILURE_TEXT. The expression is UTF-8.
    CVLTestValidationRegExprDlg(QWidget* parent, const QString& failureText, const std::string& expression);

    int DoModal();
    void onTest();

private:
    QString failureText_;
    std::string expression_;
    CEditValidMulti* input_;
};

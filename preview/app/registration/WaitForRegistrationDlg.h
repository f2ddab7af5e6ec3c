#pragma once

#include <QDialog>

// "Please Wait..." over a registration dialog while its request is out. Escape and the
// title bar's close do nothing: only the reply ends it.
class WaitForRegistrationDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 265;

    explicit WaitForRegistrationDlg(QWidget* parent);

public slots:
    void reject() override {}

protected:
    void closeEvent(QCloseEvent* event) override;
};

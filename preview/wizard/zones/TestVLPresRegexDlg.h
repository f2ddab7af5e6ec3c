#pragma once

#include <QDialog>

class QLineEdit;

// "Test Preset Match Expression": tests a document preset's match expression on a typed
// print-job title.
class TestVLPresRegexDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 203;
    static constexpr int ID_TITLE = 1293;

    // pattern must outlive the dialog; the opener puts its current text there first.
    TestVLPresRegexDlg(QWidget* parent, const QString* pattern);

    int DoModal();
    void onTest();

private:
    const QString* pattern_;
    QLineEdit* title_;
};

#pragma once

#include <QDialog>

class QPlainTextEdit;

namespace Cfg {
class ExtractField;
}

// "Test extraction expression": runs a field on typed text and shows what it extracts.
class CVLTestExtractionRegExprDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 2099;
    static constexpr int ID_INPUT = 1299;
    static constexpr int ID_OUTPUT = 1319;
    static constexpr int ID_TEST = 1137;

    // field must outlive the dialog.
    CVLTestExtractionRegExprDlg(QWidget* parent, const Cfg::ExtractField* field);

    int DoModal();
    void onTest();

private:
    const Cfg::ExtractField* field_;
    QPlainTextEdit* input_;
    QPlainTextEdit* output_;
};

#pragma once

#include <QDialog>
#include <QString>

class QLineEdit;

// "Edit Department" (dialog 151): a department's name and description. "OK" refuses an
// empty name with INVALID_NAME and stays open.
class CfgEditDepDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 151;
    static constexpr int NAME_ID = 1293;
    static constexpr int DESCRIPTION_ID = 1294;
    static constexpr const char* INVALID_NAME = "Please enter valid name";

    CfgEditDepDlg(QWidget* parent, const QString& name, const QString& description);

    int DoModal();
    QString name() const;
    QString description() const;
    QLineEdit* nameEdit() const noexcept { return name_; }
    QLineEdit* descriptionEdit() const noexcept { return description_; }

    void onOK();

private:
    QLineEdit* name_;
    QLineEdit* description_;
};

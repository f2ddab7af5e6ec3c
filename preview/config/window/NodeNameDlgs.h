#pragma once

#include <QDialog>
#include <QString>

#include <string>

class QLabel;
class QLineEdit;

// Asks for the name of a new child node and, for a unit or a user, its description or
// registration e-mail. Only names that can be a token of a node id pass.
class NodeNameDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 274;
    static constexpr int NAME_ID = 1294;
    static constexpr int EXTRA_ID = 1295;
    static constexpr int NAME_LABEL_ID = 1567;
    static constexpr int EXTRA_LABEL_ID = 1566;
    enum Kind : int { UNIT = 0, ACCOUNT = 1, USER = 2 };
    static constexpr const char* INVALID_NAME = "Invalid name.\nName must not be empty or contain special characters";
    static constexpr const char* EMAIL_QUESTION = "It looks like email is invalid.\nAre you sure you want to use it "
                                                  "as registration email (\"Cancel\" to amend it)?";

    NodeNameDlg(int kind, QWidget* parent);

    QString name;
    QString extra;

    QLineEdit* nameEdit() const noexcept { return name_; }
    QLineEdit* extraEdit() const noexcept { return extra_; }
    QLabel* nameLabel() const noexcept { return nameLabel_; }
    QLabel* extraLabel() const noexcept { return extraLabel_; }

    void accept() override;

private:
    int kind_;
    QLineEdit* name_;
    QLineEdit* extra_;
    QLabel* nameLabel_;
    QLabel* extraLabel_;
};

// Asks for a node's new name (filled with its current one).
class EditNodeNameDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 290;
    static constexpr int NAME_ID = 1134;
    static constexpr const char* INVALID_NAME = "Please specify valid name (avoid special characters)";

    EditNodeNameDlg(const QString& current, QWidget* parent);

    QLineEdit* nameEdit() const noexcept { return name_; }
    // The name chosen, in UTF-8.
    std::string result;

    void accept() override;

private:
    QLineEdit* name_;
};

// The e-mail looks usable: an at sign with a full stop somewhere after it.
bool looksLikeEmail(const QString& email);

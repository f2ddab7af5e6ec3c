#pragma once

#include <QDialog>

#include <string>
#include <vector>

class CVLJob;
class QRadioButton;
class QTreeWidget;

// "Which Attachments": all attachments of a mailing, or the ones ticked in a list of
// their subjects.
class CAskForAttachIdsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 255;
    static constexpr int ID_ALL = 1555;
    static constexpr int ID_SELECTED = 1553;
    static constexpr int ID_LIST = 1126;
    enum Choice : int { ALL = 0, SELECTED = 1 };

    // The mailing must outlive the dialog.
    CAskForAttachIdsDlg(QWidget* parent, CVLJob& job);

    // IDOK or IDCANCEL; after IDOK result() holds the ids of the ticked attachments in
    // row order, none for "All attachments".
    int doModal();
    // Fills the list (doModal does it first).
    void initDialog();

    const std::vector<std::string>& result() const noexcept { return result_; }
    int choice() const noexcept { return choice_; }

private:
    void choose(int choice);
    void onOk();

    CVLJob& job_;
    std::vector<std::string> ids_; // of the rows, in row order
    std::vector<std::string> result_;
    int choice_ = ALL;

    QRadioButton* all_;
    QRadioButton* selected_;
    QTreeWidget* list_;
};

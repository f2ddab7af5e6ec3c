#pragma once

#include "preview/mailings/bulk/BulkGui.h"

#include <QPointer>
#include <QWidget>

namespace bulk {

// The bulk procedures' GUI side in the program: the overwrite question as a topmost
// warning box without owner, the mailing windows through the application object, and
// the folder selection in the all-mailings frame the operation's dialog belongs to.
class BulkAppGui : public BulkGui {
public:
    // parent: the window the progress dialog was made over.
    explicit BulkAppGui(QWidget* parent) : parent_(parent) {}

    void askOkCancel(std::string text, std::function<void(bool ok)> answer) override;
    void openMailing(const std::string& id) override;
    // Only while the program has its main window (not during its shut-down).
    void closeMailingWindows(const std::vector<std::string>& ids) override;
    void selectFolderOf(const std::string& folderWord) override;

private:
    QPointer<QWidget> parent_;
};

} // namespace bulk

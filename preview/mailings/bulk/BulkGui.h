#pragma once

#include <functional>
#include <string>
#include <vector>

namespace bulk {

// What the bulk mailing procedures ask of the desktop program's GUI thread. The
// procedures run on a connection's I/O thread; the finish actions they leave for their
// progress dialog run on the GUI thread and call the last three members there.
class BulkGui {
public:
    virtual ~BulkGui() = default;
    // Any thread: shows the warning with OK and Cancel on the GUI thread (topmost, no
    // owner) and calls answer there, true for OK.
    virtual void askOkCancel(std::string text, std::function<void(bool ok)> answer) = 0;
    // GUI thread: opens the mailing's window.
    virtual void openMailing(const std::string& id) = 0;
    // GUI thread: closes the open windows of these mailings, dropping their changes.
    virtual void closeMailingWindows(const std::vector<std::string>& ids) = 0;
    // GUI thread: shows the list folder of mailings in this folder word in the
    // all-mailings frame the operation was started from (nothing when it was started
    // elsewhere, or when no list folder shows the word).
    virtual void selectFolderOf(const std::string& folderWord) = 0;
};

} // namespace bulk

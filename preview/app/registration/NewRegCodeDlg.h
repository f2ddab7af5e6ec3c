#pragma once

#include "preview/shell/CmdProcVLSvcIWrap.h"
#include "preview/shell/ProgressReports.h"
#include "servicelib/cfg/CfgId.h"

#include <QDialog>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

// Has the service generate a registration code for a configuration node (under a
// progress dialog) and copies it to the clipboard: the first press of OK ("Create Code")
// generates, once a code is shown OK ("Copy to Clipboard") copies it and closes. A failed
// generation leaves the code empty, so the next press generates again.
class NewRegCodeDlg : public QDialog {
    Q_OBJECT
public:
    class Proc;

    static constexpr const char* PROGRESS_TITLE = "Registration Code generation";
    static constexpr const char* SENDING = "Sending RPC request...";
    static constexpr const char* NO_CLIPBOARD = "Cannot open the Clipboard";

    NewRegCodeDlg(Cfg::Id node, QWidget* parent);
    ~NewRegCodeDlg() override;

    int DoModal();

    QLabel* heading() const { return heading_; }
    QLineEdit* codeEdit() const { return code_; }
    QLineEdit* emailEdit() const { return email_; }
    QPushButton* okButton() const { return ok_; }
    const std::shared_ptr<Proc>& proc() const noexcept { return proc_; }

private:
    void onOk();
    void generate();
    void releaseProc();

    Cfg::Id node_;
    QLabel* heading_;
    QLineEdit* code_;
    QLineEdit* email_;
    QPushButton* ok_;
    std::shared_ptr<Proc> proc_;
};

// The code request. Its reply and its failure run on the connection's I/O thread and
// reach the window only through the progress dialog's thread-safe handle; the code is
// kept here until the dialog takes it on the GUI thread, when the progress dialog goes.
// Both back references are guarded by the procedure's mutex and cleared when the dialog
// lets the procedure go, so a late answer touches nothing.
class NewRegCodeDlg::Proc : public CmdProcVLSvcIWrap {
public:
    static constexpr const char* FAILED = "Failed to generate registration code. ";

    explicit Proc(ProgressHandle progress) : progress_(std::move(progress)) {}

    using Ipc::CmdProcessorVLSvcI::visit;
    void visit(Ipc::GenRegCode& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;
    void done() override {}

    // The code that arrived (0: none), once.
    std::int64_t takeCode();
    void detach();
    bool attached() const;

private:
    void fail(const std::string& text);

    mutable std::mutex mutex_;
    ProgressHandle progress_;
    std::int64_t code_ = 0;
};

#pragma once

#include "dbadmin/ProcFrame.h"
#include "dbadmin/ProgressReport.h"

namespace dbadmin {

// One restore command on one connection, its progress on the status line.
class RestoreDbProc : public ProcFrame {
public:
    // connection: owned by the handler, alive until the procedure has finished.
    explicit RestoreDbProc(Ipc::SvcProxy& connection) : connection_(&connection) {}

    void start(const std::string& path, bool all);

    using ProcFrame::visit;
    void visit(Ipc::DB::Restore& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    Ipc::SvcProxy* connection_;
    OpFailure failure_;
};

} // namespace dbadmin

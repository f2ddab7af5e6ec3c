#pragma once

#include "dbadmin/ProcFrame.h"
#include "dbadmin/ProgressReport.h"

#include <string>
#include <vector>

namespace dbadmin {

// Backs up one database, or every database of the server one after the other. Each
// backup streams the server's progress to the status line; a failed one is reported
// and the next database is taken.
class BackupDbProc : public ProcFrame {
public:
    // slot: the handler's connection slot; path: as sent to the server (empty: the
    // server's default place).
    BackupDbProc(std::unique_ptr<Ipc::SvcProxy>& slot, std::string path, ProxySwitch::Factory factory = {});

    // all: the database list of the target's server (the name part of target is not
    // used then); otherwise the target alone.
    void start(bool all, const std::string& target);
    // The connection parked last, for the handler to destroy after the wait.
    ProxySwitch::Idle takeParked() { return proxies_.takeParked(); }

    using ProcFrame::visit;
    void visit(Ipc::DB::DBNames& cmd) override;
    void visit(Ipc::DB::Backup& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    void nextDb();
    void sendBackup();

    ProxySwitch proxies_;
    std::vector<std::string> names_;
    std::string path_;
    OpFailure failure_;
};

} // namespace dbadmin

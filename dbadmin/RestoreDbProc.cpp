/*
 * Sends one restore command and follows its progress until the end marker or an error.
 */
#include "dbadmin/RestoreDbProc.h"

#include "dbadmin/DBPrxsies.h"
#include "dbadmin/ProgressReport.h"
#include "outside/libVLDB/ProgressCmds.h"

namespace dbadmin {

void RestoreDbProc::start(const std::string& path, bool all)
{
    // shared_from_this() needs a shared pointer that already owns this object.
    connection_->sendCmd(std::make_shared<Ipc::DB::Restore>(shared_from_this(), path, all));
}

void RestoreDbProc::visit(Ipc::DB::Restore& cmd)
{
    if (progressEnded(cmd, failure_))
        finish();
}

bool RestoreDbProc::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    // A failed connect was reported by its own processor.
    if (!DBPrxsies::connectFailed(*connection_))
        failure_.report(text);
    finish();
    return false;
}

} // namespace dbadmin

#include "dbadmin/RestoreDbProc.h"

#include "dbadmin/Console.h"
#include "dbadmin/ProgressReport.h"
#include "outside/libVLDB/ProgressCmds.h"

namespace dbadmin {

void RestoreDbProc::start(const std::string& path, bool all)
{
    connection_->sendCmd(std::make_shared<Ipc::DB::Restore>(shared_from_this(), path, all));
}

void RestoreDbProc::visit(Ipc::DB::Restore& cmd)
{
    const auto [percent, text] = cmd.curProgress();
    if (percent >= 0) {
        showProgress(text, failureReported_);
        return;
    }
    finish();
}

bool RestoreDbProc::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    if (!failureReported_)
        reportMsg("Error accessing database", text, true, true);
    failureReported_ = true;
    finish();
    return false;
}

} // namespace dbadmin

/*
 * Guards the visit, the error report and the release separately, so that a std::exception from one
 * does not skip the next.
 */
#include "preview/shell/CmdProcVLSvcIWrap.h"

#include "shared/ipc/IpcLog.h"

#include <exception>

void CmdProcVLSvcIWrap::dispatch(std::shared_ptr<Ipc::CmdI> cmd)
{
    try {
        cmd->accept(*this);
    } catch (const std::exception& e) {
        Ipc::detail::logLine(LogPriority::Error, "Dispatching command ", cmd->name(), " failed. ", e.what());
        try {
            cmd->onTransferError(PROCESSING_ERROR);
        } catch (const std::exception& again) {
            Ipc::detail::logLine(LogPriority::Error, "Dispatching command ", cmd->name(), " failed. ", again.what());
        }
    }
    // The handlers above still use cmd, so this reference goes last; it may be the one keeping the
    // command alive.
    try {
        cmd.reset();
    } catch (const std::exception& e) {
        Ipc::detail::logLine(LogPriority::Error, "Releasing command failed. ", e.what());
    }
}

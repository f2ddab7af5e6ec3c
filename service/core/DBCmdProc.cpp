/*
 * Runs database commands through accept, which leads to a visit overload, and logs a
 * std::exception instead of passing it to the caller. A refused connection takes another path:
 * visit(Connect) turns it into a transfer error.
 */
#include "service/core/DBCmdProc.h"

#include "outside/libVLDB/ConnectCmds.h"
#include "shared/foundation/Log.h"

namespace VLSvc {

void DBCmdProc::dispatch(std::shared_ptr<Ipc::CmdI> cmd)
{
    try {
        cmd->accept(*this);
    } catch (const std::exception& e) {
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << "Ipc request processing failed. " << e.what() << std::endl;
    }
    try {
        cmd.reset();
    } catch (const std::exception& e) {
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << "Ipc request processing failed. " << e.what() << std::endl;
    }
}

bool DBCmdProc::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    Log::Lock lock(LogPriority::Info);
    lock.logStreamLine() << "Error connecting to database. " << text << std::endl;
    return false;
}

void DBCmdProc::visit(Ipc::DB::Connect& cmd)
{
    if (cmd.connectOK())
        return;
    {
        Log::Lock lock(LogPriority::Info);
        lock.logStreamLine() << "Failed to connect to database. " << cmd.error() << std::endl;
    }
    // Comes after the log block, so the log lock is already released. An error "no such database"
    // is passed on as "DB connect failure. no such database".
    cmd.onTransferError("DB connect failure. " + cmd.error());
}

} // namespace VLSvc

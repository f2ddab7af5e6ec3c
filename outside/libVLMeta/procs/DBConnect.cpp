/*
 * Handles the outcome of a database Connect command. A refusal in the reply and a failure in
 * transit both end in failed, which logs the text and stores it in the shared DBConnState; a
 * success stores an empty text. The state has its own mutex, so it can be read while replies
 * arrive.
 */
#include "outside/libVLMeta/procs/DBConnect.h"
#include "outside/libVLMeta/procs/VisitGuard.h"

#include "outside/libVLDB/ConnectCmds.h"
#include "shared/foundation/Log.h"

namespace vlmeta {

std::string DBConnState::error() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return error_;
}

void DBConnState::set(std::string error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    error_ = std::move(error);
}

DBConnectProc::DBConnectProc(std::string dbName, std::shared_ptr<DBConnState> state)
    : dbName_(std::move(dbName)), state_(std::move(state))
{
}

void DBConnectProc::visit(Ipc::DB::Connect& cmd)
{
    runVisit(*this, cmd, [&] {
        if (!cmd.connectOK()) {
            failed(cmd.error());
            return;
        }
        if (state_)
            state_->set({});
        if (g_LogVerbose) {
            Log::Lock lock(LogPriority::Trace);
            lock.logStreamLine() << "Connected to database \"" << dbName_ << "\"" << std::endl;
        }
    });
}

bool DBConnectProc::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    // Recording the error does not settle the command: false reports the failure as not handled
    // here.
    failed(text);
    return false;
}

void DBConnectProc::failed(const std::string& text)
{
    {
        // The log lock ends with this block, so it is not held while the state's mutex is taken.
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Failed to connect to database \"" << dbName_ << "\". " << text << std::endl;
    }
    if (state_)
        state_->set(text);
}

} // namespace vlmeta

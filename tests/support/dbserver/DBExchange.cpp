#include "tests/support/dbserver/DBExchange.h"

namespace testdb {

std::string DBExchange::run(Ipc::SvcProxy& proxy, std::shared_ptr<Ipc::CmdI> cmd)
{
    {
        std::lock_guard lock(mutex_);
        done_ = false;
        outcome_.clear();
    }
    proxy.sendCmd(std::move(cmd));
    std::unique_lock lock(mutex_);
    if (!cv_.wait_for(lock, WAIT_LIMIT, [this] { return done_; }))
        return "no reply within " + std::to_string(WAIT_LIMIT.count()) + " seconds";
    return outcome_;
}

void DBExchange::dispatch(std::shared_ptr<Ipc::CmdI>) { finish({}); }

bool DBExchange::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    finish(text.empty() ? "failed without a text" : text);
    return false;
}

void DBExchange::finish(std::string outcome)
{
    std::lock_guard lock(mutex_);
    outcome_ = std::move(outcome);
    done_ = true;
    cv_.notify_all();
}

std::unique_ptr<Ipc::SvcProxy> dbProxy(const std::string& port, const std::string& dbName,
                                       Ipc::DB::Connect::OpenMode mode)
{
    // The Connect replies need a processor; a refusal shows in the next command's
    // failure, which is what the tests look at.
    auto connectReplies = std::make_shared<Ipc::DB::CmdProcessorDBI>();
    return std::make_unique<Ipc::SvcProxy>(Ipc::HostPort("127.0.0.1", port), Ipc::Timeouts(),
                                           [connectReplies, dbName, mode]() -> std::shared_ptr<Ipc::CmdI> {
                                               return std::make_shared<Ipc::DB::Connect>(connectReplies, dbName, mode);
                                           });
}

} // namespace testdb

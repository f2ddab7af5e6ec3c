#include "tests/support/dbserver/DBExchange.h"

namespace testdb {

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

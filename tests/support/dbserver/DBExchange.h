#pragma once
// Synchronous use of the database commands in tests: send one command through a proxy
// and wait, with a bound, for its reply or its failure.

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLDB/ConnectCmds.h"
#include "shared/ipc/CmdWaiter.h"
#include "shared/ipc/SvcProxy.h"

#include <chrono>
#include <memory>
#include <string>

namespace testdb {

// The processor of the commands a test sends one at a time. Make each command with
// this object as its processor, then call run.
class DBExchange : public Ipc::CmdWaiter<Ipc::DB::CmdProcessorDBI> {
public:
    static constexpr std::chrono::seconds WAIT_LIMIT{30};

    // Sends the command and waits for its outcome: "" when the reply arrived, the
    // transport's failure text otherwise (or a text saying that nothing came in time).
    std::string run(Ipc::SvcProxy& proxy, std::shared_ptr<Ipc::CmdI> cmd)
    {
        return CmdWaiter::run(proxy, std::move(cmd), WAIT_LIMIT);
    }
};

// A proxy to a server on the loopback port whose every connection first binds to the
// database name in the given mode.
std::unique_ptr<Ipc::SvcProxy> dbProxy(const std::string& port, const std::string& dbName,
                                       Ipc::DB::Connect::OpenMode mode = Ipc::DB::Connect::CREATE);

} // namespace testdb

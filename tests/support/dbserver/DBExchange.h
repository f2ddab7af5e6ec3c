#pragma once
// Synchronous use of the database commands in tests: send one command through a proxy
// and wait, with a bound, for its reply or its failure.

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLDB/ConnectCmds.h"
#include "shared/ipc/SvcProxy.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace testdb {

// The processor of the commands a test sends one at a time. Make each command with
// this object as its processor, then call run.
class DBExchange : public Ipc::DB::CmdProcessorDBI {
public:
    static constexpr std::chrono::seconds WAIT_LIMIT{30};

    // Sends the command and waits for its outcome: "" when the reply arrived, the
    // transport's failure text otherwise (or a text saying that nothing came in time).
    std::string run(Ipc::SvcProxy& proxy, std::shared_ptr<Ipc::CmdI> cmd);

    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    void finish(std::string outcome);

    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::string outcome_;
};

// A proxy to a server on the loopback port whose every connection first binds to the
// database name in the given mode.
std::unique_ptr<Ipc::SvcProxy> dbProxy(const std::string& port, const std::string& dbName,
                                       Ipc::DB::Connect::OpenMode mode = Ipc::DB::Connect::CREATE);

} // namespace testdb

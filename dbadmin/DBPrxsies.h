#pragma once

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLDB/ConnectCmds.h"
#include "shared/ipc/SvcProxy.h"
#include "shared/ipc/Timeouts.h"

#include <memory>
#include <mutex>
#include <string>
#include <utility>

namespace dbadmin {

// How the tool names databases and builds its connections to the database server.
//
// A target is "[port\]name" on this computer: the text before the first backslash is
// the server's port (45678 when there is none), the rest the database name. A copy
// source is "endpoint\name", the endpoint "host[:port]".
namespace DBPrxsies {

inline const std::string DEFAULT_PORT = "45678";

// Target connections: the file entry covers a backup or restore that runs for long
// between two progress messages.
inline const Ipc::Timeouts TARGET_TIMEOUTS{0, 0, 0, 0, 1800};
inline const Ipc::Timeouts SOURCE_TIMEOUTS{0, 0, 0, 0, 900};

// (name, port text) of a target string; "" gives ("", "45678").
std::pair<std::string, std::string> splitConnStr(const std::string& target);

// The server of a target alone: "port\", which names no database.
std::string serverOf(const std::string& target);
// The server of a target as the user reads it: "localhost:port".
std::string serverText(const std::string& target);

// Whether the connect commands of one connection were refused (or failed on the way).
// The first failure is reported, with its reason, in one line; what fails after it on
// that connection is its consequence and is not reported again.
class ConnectFailure {
public:
    // True the first time: the caller reports the failure.
    bool claim();
    bool happened() const;

private:
    mutable std::mutex mutex_;
    bool happened_ = false;
};

// The connect-command factory of a connection to the database name; failures are
// recorded in failure (a fresh record when none is given).
Ipc::SvcProxy::ConnectCmdFunc connectCmd(std::string name, Ipc::DB::Connect::OpenMode mode,
                                         std::shared_ptr<ConnectFailure> failure = {});

// A connection of the tool: a command connection with the record of its connect
// failures.
class Connection : public Ipc::SvcProxy {
public:
    Connection(Ipc::SvcProxy::HostPort endpoint, const Ipc::Timeouts& timeouts, const std::string& name,
               Ipc::DB::Connect::OpenMode mode, bool withConnect);
    const ConnectFailure& connectFailure() const { return *failure_; }

private:
    std::shared_ptr<ConnectFailure> failure_;
};

// True when a connect command of the connection (one of getPrxy or getSrvPrxy) failed:
// the failure was reported then, and what fails on the connection since is its
// consequence.
bool connectFailed(const Ipc::SvcProxy& proxy);

// A connection to the target's server. A target that names a database makes every new
// TCP connection first send Connect (name, mode); one that names none ("" or "port\")
// talks to the server without a database.
std::unique_ptr<Ipc::SvcProxy> getPrxy(Ipc::DB::Connect::OpenMode mode, const std::string& target);

// A connection to a copy source "endpoint\name" that opens an existing database.
// Throws std::invalid_argument when the text has no backslash.
std::unique_ptr<Ipc::SvcProxy> getSrvPrxy(const std::string& source);

// The processor of the connect command: a refusal is reported and fails the
// connection, so every command waiting on it fails into its own processor.
class DBConnectCmdProc : public Ipc::DB::CmdProcessorDBI {
public:
    DBConnectCmdProc(std::string name, std::shared_ptr<ConnectFailure> failure);

    using Ipc::DB::CmdProcessorDBI::visit;
    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;
    void visit(Ipc::DB::Connect& cmd) override;

private:
    void report(const std::string& reason);

    std::string name_;
    std::shared_ptr<ConnectFailure> failure_;
    // This connect command was refused: its own failure on the way is the echo.
    bool refused_ = false;
};

} // namespace DBPrxsies

} // namespace dbadmin

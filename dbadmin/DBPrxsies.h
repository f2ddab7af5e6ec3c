#pragma once

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLDB/ConnectCmds.h"
#include "shared/ipc/SvcProxy.h"
#include "shared/ipc/Timeouts.h"

#include <memory>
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

// The connect-command factory of a connection to the database name.
Ipc::SvcProxy::ConnectCmdFunc connectCmd(std::string name, Ipc::DB::Connect::OpenMode mode);

// A connection to the target's server. With a non-empty target every new TCP
// connection first sends Connect (name, mode); an empty target talks to the server
// without a database.
std::unique_ptr<Ipc::SvcProxy> getPrxy(Ipc::DB::Connect::OpenMode mode, const std::string& target);

// A connection to a copy source "endpoint\name" that opens an existing database.
// Throws std::invalid_argument when the text has no backslash.
std::unique_ptr<Ipc::SvcProxy> getSrvPrxy(const std::string& source);

// The processor of the connect command: a refusal is reported and fails the
// connection, so every command waiting on it fails into its own processor.
class DBConnectCmdProc : public Ipc::DB::CmdProcessorDBI {
public:
    using Ipc::DB::CmdProcessorDBI::visit;
    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;
    void visit(Ipc::DB::Connect& cmd) override;
};

} // namespace DBPrxsies

} // namespace dbadmin

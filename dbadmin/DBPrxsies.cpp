/*
 * Turns target and source strings into connections and keeps one failure record for each
 * connection. getPrxy and getSrvPrxy both build a Connection, which shares its record with the
 * factory of its connect commands. A connect that fails reaches DBConnectCmdProc, which claims the
 * record before it reports. Procedures ask connectFailed afterwards, to tell a failure already
 * reported from one of their own.
 */
#include "dbadmin/DBPrxsies.h"

#include "dbadmin/Console.h"

#include <stdexcept>

namespace dbadmin::DBPrxsies {

bool ConnectFailure::claim()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The exchange returns the old value, so under the lock one caller alone gets true, even when
    // two threads fail at once.
    return !std::exchange(happened_, true);
}

bool ConnectFailure::happened() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return happened_;
}

Ipc::SvcProxy::ConnectCmdFunc connectCmd(std::string name, Ipc::DB::Connect::OpenMode mode,
                                         std::shared_ptr<ConnectFailure> failure)
{
    // DBConnectCmdProc::report dereferences the record without a test, so it must exist before the
    // factory is built.
    if (!failure)
        failure = std::make_shared<ConnectFailure>();
    // Each call makes a new command and processor, so refused_ starts false at every attempt while
    // the shared record carries over. The name is copied, not moved, because the factory may be
    // called again.
    return [name = std::move(name), mode, failure = std::move(failure)]() -> std::shared_ptr<Ipc::CmdI> {
        return std::make_shared<Ipc::DB::Connect>(std::make_shared<DBConnectCmdProc>(name, failure), name, mode);
    };
}

Connection::Connection(Ipc::SvcProxy::HostPort endpoint, const Ipc::Timeouts& timeouts, const std::string& name,
                       Ipc::DB::Connect::OpenMode mode, bool withConnect)
    : Ipc::SvcProxy(std::move(endpoint), timeouts), failure_(std::make_shared<ConnectFailure>())
{
    if (withConnect)
        setConnectCmdFunc(connectCmd(name, mode, failure_));
}

bool connectFailed(const Ipc::SvcProxy& proxy)
{
    // The pointer form of the cast gives null for a proxy of another type, which then counts as
    // not failed.
    const auto* connection = dynamic_cast<const Connection*>(&proxy);
    return connection && connection->connectFailure().happened();
}

std::pair<std::string, std::string> splitConnStr(const std::string& target)
{
    const auto slash = target.find('\\');
    if (slash == std::string::npos)
        return {target, DEFAULT_PORT};
    // An empty port means the default: "\sales" gives ("sales", "45678").
    if (slash == 0)
        return {target.substr(1), DEFAULT_PORT};
    // "45679\sales" gives ("sales", "45679"). The port text is not checked here, so a wrong one
    // shows up as a failed connection.
    return {target.substr(slash + 1), target.substr(0, slash)};
}

std::string serverOf(const std::string& target)
{
    return splitConnStr(target).second + "\\";
}

std::string serverText(const std::string& target)
{
    return Ipc::SvcProxy::LOCALHOST + ":" + splitConnStr(target).second;
}

std::unique_ptr<Ipc::SvcProxy> getPrxy(Ipc::DB::Connect::OpenMode mode, const std::string& target)
{
    auto [name, port] = splitConnStr(target);
    const bool withConnect = !name.empty();
    return std::make_unique<Connection>(Ipc::SvcProxy::HostPort(Ipc::SvcProxy::LOCALHOST, port), TARGET_TIMEOUTS, name,
                                        mode, withConnect);
}

std::unique_ptr<Ipc::SvcProxy> getSrvPrxy(const std::string& source)
{
    const auto slash = source.find('\\');
    // main turns this exception type into a usage error.
    if (slash == std::string::npos)
        throw std::invalid_argument("Database connection string does not specify database name. " + source);
    return std::make_unique<Connection>(Ipc::SvcProxy::HostPort(source.substr(0, slash), false, DEFAULT_PORT.c_str()),
                                        SOURCE_TIMEOUTS, source.substr(slash + 1), Ipc::DB::Connect::EXISTING, true);
}

DBConnectCmdProc::DBConnectCmdProc(std::string name, std::shared_ptr<ConnectFailure> failure)
    : name_(std::move(name)), failure_(std::move(failure))
{
}

void DBConnectCmdProc::dispatch(std::shared_ptr<Ipc::CmdI> cmd)
{
    cmd->accept(*this);
}

void DBConnectCmdProc::report(const std::string& reason)
{
    // A connection that is opened again after a refusal is refused again, for the
    // same reason.
    if (failure_->claim())
        reportMsg("Error accessing database " + name_ + ". " + reason, {}, true, true);
}

bool DBConnectCmdProc::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    if (!refused_)
        report("Failed to connect. " + text);
    return false;
}

void DBConnectCmdProc::visit(Ipc::DB::Connect& cmd)
{
    if (cmd.connectOK())
        return;
    // Set before onTransferError, so that an errorInTransit which follows from it finds the flag
    // and stays silent.
    refused_ = true;
    report("Connect failed. " + cmd.error());
    cmd.onTransferError("DB connect failure. " + cmd.error());
}

} // namespace dbadmin::DBPrxsies

#include "dbadmin/DBPrxsies.h"

#include "dbadmin/Console.h"

#include <stdexcept>

namespace dbadmin::DBPrxsies {

Ipc::SvcProxy::ConnectCmdFunc connectCmd(std::string name, Ipc::DB::Connect::OpenMode mode)
{
    return [name = std::move(name), mode]() -> std::shared_ptr<Ipc::CmdI> {
        return std::make_shared<Ipc::DB::Connect>(std::make_shared<DBConnectCmdProc>(), name, mode);
    };
}

std::pair<std::string, std::string> splitConnStr(const std::string& target)
{
    const auto slash = target.find('\\');
    if (slash == std::string::npos)
        return {target, DEFAULT_PORT};
    if (slash == 0)
        return {target.substr(1), DEFAULT_PORT};
    return {target.substr(slash + 1), target.substr(0, slash)};
}

std::unique_ptr<Ipc::SvcProxy> getPrxy(Ipc::DB::Connect::OpenMode mode, const std::string& target)
{
    auto [name, port] = splitConnStr(target);
    Ipc::SvcProxy::ConnectCmdFunc factory;
    if (!target.empty())
        factory = connectCmd(name, mode);
    return std::make_unique<Ipc::SvcProxy>(Ipc::SvcProxy::HostPort(Ipc::SvcProxy::LOCALHOST, port), TARGET_TIMEOUTS,
                                           std::move(factory));
}

std::unique_ptr<Ipc::SvcProxy> getSrvPrxy(const std::string& source)
{
    const auto slash = source.find('\\');
    if (slash == std::string::npos)
        throw std::invalid_argument("Database connection string does not specify database name. " + source);
    return std::make_unique<Ipc::SvcProxy>(Ipc::SvcProxy::HostPort(source.substr(0, slash), false, DEFAULT_PORT.c_str()),
                                           SOURCE_TIMEOUTS,
                                           connectCmd(source.substr(slash + 1), Ipc::DB::Connect::EXISTING));
}

void DBConnectCmdProc::dispatch(std::shared_ptr<Ipc::CmdI> cmd)
{
    cmd->accept(*this);
}

bool DBConnectCmdProc::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    reportMsg("Error accessing database", "Failed to connect. " + text, true, true);
    return false;
}

void DBConnectCmdProc::visit(Ipc::DB::Connect& cmd)
{
    if (cmd.connectOK())
        return;
    reportMsg("Error accessing database", "Connect failed. " + cmd.error(), true, true);
    cmd.onTransferError("DB connect failure. " + cmd.error());
}

} // namespace dbadmin::DBPrxsies

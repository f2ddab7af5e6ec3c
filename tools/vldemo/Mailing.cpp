/*
 * Asks a database server for one mailing's record and prints four of its fields on a single line.
 * A proxy is set up with a function that supplies the Connect command for the database, then a
 * GetPackInfo command is run through it and waited for. A failed command and an absent mailing
 * both end in a Failure, with different texts.
 */
#include "tools/vldemo/Mailing.h"

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLDB/ConnectCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "shared/ipc/CmdWaiter.h"
#include "tools/vldemo/SvcSteps.h"

#include <chrono>
#include <iostream>

namespace vldemo {

namespace {

class DBCall : public Ipc::CmdWaiter<Ipc::DB::CmdProcessorDBI> {};

} // namespace

void printMailing(const std::string& host, const std::string& port, const std::string& db, const std::string& id)
{
    // A refused connection shows in the command's own failure.
    auto connectReplies = std::make_shared<Ipc::DB::CmdProcessorDBI>();
    // Captures by value, so the function stays valid whenever the proxy calls it.
    Ipc::SvcProxy proxy(Ipc::HostPort(host, port), Ipc::Timeouts(), [connectReplies, db]() -> std::shared_ptr<Ipc::CmdI> {
        return std::make_shared<Ipc::DB::Connect>(connectReplies, db, Ipc::DB::Connect::EXISTING);
    });
    auto call = std::make_shared<DBCall>();
    auto cmd = std::make_shared<Ipc::DB::GetPackInfo>(call, id);
    if (const std::string failure = call->run(proxy, cmd, std::chrono::seconds(30)); !failure.empty())
        throw Failure("reading mailing " + id + " from database " + db + " failed: " + failure);
    // The command succeeded here, so a null response means that no such record exists.
    if (!cmd->resp())
        throw Failure("database " + db + " holds no mailing " + id);
    const Ipc::PackInfo& info = *cmd->resp();
    std::cout << info.id << " " << info.folder << " " << info.status << " " << info.pageCount << std::endl;
}

} // namespace vldemo

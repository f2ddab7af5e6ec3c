// The information (-i) option.
#include "dbadmin/App.h"
#include "dbadmin/Args.h"
#include "dbadmin/Console.h"
#include "dbadmin/DBPrxsies.h"
#include "dbadmin/ProcFrame.h"
#include "outside/libVLDB/ConnectCmds.h"
#include "shared/foundation/Log.h"

namespace dbadmin {

namespace {

// Receives the server's report: its first line stays on the status line, the rest is
// printed below it and logged.
class DbInfoProc : public ProcFrame {
public:
    using ProcFrame::visit;

    // For "A\nB\nC" the status line gets "A" and the message "B\nC"; a report without a line end
    // goes to the status line whole.
    void visit(Ipc::DB::DBInfo& cmd) override
    {
        const std::string report = cmd.moveResp();
        const auto lineEnd = report.find('\n');
        if (lineEnd == std::string::npos) {
            showStatus(report);
        } else {
            showStatus(report.substr(0, lineEnd));
            reportMsg(report.substr(lineEnd + 1));
        }
        // Comes last, because it releases waitDone() and the handler then goes on to close the
        // connection.
        finish();
    }

    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        reportMsg("Error accessing database. " + text, {}, true, true);
        finish();
        return false;
    }
};

} // namespace

void App::dbInfo(int count, wchar_t** args)
{
    // The count is tested first, so args[0] is not read when there are no arguments.
    const bool all = count > 0 && isSubOption(args[0], ALL_OPT);
    checkNoMoreArgs("info (-i)", count, args);
    // The marker for "no target" becomes an empty string, which splits into no name and port
    // 45678.
    const auto [name, port] = DBPrxsies::splitConnStr(targetDb_ == NO_TARGET_DB ? std::string() : targetDb_);
    if (all)
        showStatus("Requesting info for all databases...");
    else if (!name.empty())
        showStatus("Requesting info for database " + name + "...");
    else
        showStatus("Requesting info for database service...");
    // No connect command is set here: the name travels inside DBInfo, so the connection itself
    // opens no database.
    auto connection = std::make_unique<Ipc::SvcProxy>(Ipc::SvcProxy::LOCALHOST, port, Ipc::Timeouts());
    {
        auto proc = std::make_shared<DbInfoProc>();
        connection->sendCmd(std::make_shared<Ipc::DB::DBInfo>(proc, name, all));
        // The connection must stay alive until this returns, since the reply arrives on its
        // thread.
        proc->waitDone();
    }
    {
        Log::Lock log(LogPriority::Info);
        log.logStreamLine() << "DBInfo end" << std::endl;
    }
    connection.reset();
}

} // namespace dbadmin

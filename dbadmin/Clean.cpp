// The clean (-c) option.
#include "dbadmin/App.h"
#include "dbadmin/Args.h"
#include "dbadmin/CleanArgs.h"
#include "dbadmin/CleanDbProc.h"
#include "dbadmin/Console.h"
#include "dbadmin/DBPrxsies.h"

#include <ctime>
#include <stdexcept>

namespace dbadmin {

void App::dbClean(int count, wchar_t** args)
{
    const CleanArgs read = readCleanArgs(count, args, std::time(nullptr));
    if (!read.all && targetDb_ == NO_TARGET_DB)
        throw std::invalid_argument(TARGET_DB_NOT_SPECIFIED);
    // With -all, the databases of the server that -db names (the default one without).
    const std::string server = DBPrxsies::serverOf(targetDb_ == NO_TARGET_DB ? std::string() : targetDb_);
    reportMsg(read.all ? "Database cleanup of all databases on " + DBPrxsies::serverText(server) : "Database cleanup");
    if (read.limit != 0) {
        char text[64];
        std::tm parts{};
        localtime_r(&read.limit, &parts);
        // The C library's text of a local time, with its own line break.
        reportMsg("Removing completed items received before " + std::string(asctime_r(&parts, text)));
    }
    std::unique_ptr<Ipc::SvcProxy> slot;
    ProxySwitch::Idle parked;
    {
        auto proc = std::make_shared<CleanDbProc>(slot, read.limit, read.allTypes);
        proc->start(read.all, read.all ? server : targetDb_);
        proc->waitDone();
        parked = proc->takeParked();
    }
    parked.clear();
    slot.reset();
}

} // namespace dbadmin

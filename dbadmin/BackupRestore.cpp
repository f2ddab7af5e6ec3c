// The backup (-b) and restore (-r) options.
#include "dbadmin/App.h"
#include "dbadmin/Args.h"
#include "dbadmin/BackupDbProc.h"
#include "dbadmin/Console.h"
#include "dbadmin/DBPrxsies.h"
#include "dbadmin/RestoreDbProc.h"
#include "shared/foundation/Log.h"

#include <boost/filesystem/operations.hpp>

#include <stdexcept>

namespace dbadmin {

namespace {

// The outcome of reading the sub-arguments of backup or restore. An empty path stands for the
// default location.
struct PathArgs {
    bool all = false;
    std::string path;
};

// option: "backup (-b)" or "restore (-r)".
PathArgs readPathArgs(int count, wchar_t** args, const std::string& option, const std::string& targetDb)
{
    PathArgs read;
    // A separate flag, because an empty argument also counts as the path: a second plain argument
    // is refused even then.
    bool havePath = false;
    for (int i = 0; i < count && args[i]; ++i) {
        // The order is free: "-all /srv/dumps" and "/srv/dumps -all" both give all = true and that
        // path.
        if (isOptionLike(args[i])) {
            if (!isSubOption(args[i], ALL_OPT))
                throw std::invalid_argument("Incorrect sub-option \"" + toUtf8(args[i]) + "\" for the " + option +
                                            " option");
            read.all = true;
        } else if (!havePath) {
            read.path = toUtf8(args[i]);
            havePath = true;
        } else {
            throw std::invalid_argument("Incorrect argument \"" + toUtf8(args[i]) + "\" for the " + option +
                                        " option");
        }
    }
    // Checked after the loop because -all may come last, and with it no database name is needed.
    if (!read.all && targetDb == NO_TARGET_DB)
        throw std::invalid_argument(TARGET_DB_NOT_SPECIFIED);
    // The server would resolve a relative path against its own working folder.
    if (!read.path.empty() && !boost::filesystem::path(read.path).is_absolute())
        read.path = boost::filesystem::absolute(read.path).string();
    return read;
}

// The target with -all: its server alone (the default one when -db named none).
std::string serverTarget(const std::string& targetDb)
{
    // The "?" placeholder is replaced by an empty text so that it is not taken for a server name.
    return DBPrxsies::serverOf(targetDb == NO_TARGET_DB ? std::string() : targetDb);
}

// verb: "Backup" or "Restore"; direction: "to" or "from".
void announce(const std::string& verb, const std::string& direction, const PathArgs& read, const std::string& db)
{
    std::string msg = verb +
                      (read.all ? " all databases on " + DBPrxsies::serverText(serverTarget(db)) + " "
                                : " database \"" + db + "\" ") +
                      direction + " ";
    // For a database "mail" without a path the whole line reads: Backup database "mail" to default
    // location ...
    msg += read.path.empty() ? "default location ..." : "\"" + read.path + "\" ...";
    reportMsg(msg);
}

// The log lock is held for this one line only and released on return.
void logEnd(const char* text)
{
    Log::Lock log(LogPriority::Info);
    log.logStreamLine() << text << std::endl;
}

} // namespace

// Arguments are read first, so a usage error throws before a connection is opened. The slot is
// declared outside the block because the processor keeps a reference to it.
void App::dbBackup(int count, wchar_t** args)
{
    const PathArgs read = readPathArgs(count, args, "backup (-b)", targetDb_);
    announce("Backup", "to", read, targetDb_);
    std::unique_ptr<Ipc::SvcProxy> slot;
    ProxySwitch::Idle parked;
    {
        auto proc = std::make_shared<BackupDbProc>(slot, read.path);
        proc->start(read.all, read.all ? serverTarget(targetDb_) : targetDb_);
        proc->waitDone();
        // Taken only after the wait, when the chain of databases has ended, and kept beyond the
        // block so that the connection is destroyed here and not with the processor.
        parked = proc->takeParked();
    }
    // Marks the end of the run, not its success: a database that failed was reported and passed
    // over.
    logEnd("Backup end");
    parked.clear();
    slot.reset();
}

// Unlike backup, one connection to the server serves both a single database and -all, so there is
// no slot to switch and nothing parked.
void App::dbRestore(int count, wchar_t** args)
{
    const PathArgs read = readPathArgs(count, args, "restore (-r)", targetDb_);
    announce("Restore", "from", read, targetDb_);
    auto connection = DBPrxsies::getPrxy(Ipc::DB::Connect::ASSOCIATE, read.all ? serverTarget(targetDb_) : targetDb_);
    {
        // The processor is handed the connection by reference, so the connection is reset only
        // after this block and the end line.
        auto proc = std::make_shared<RestoreDbProc>(*connection);
        proc->start(read.path, read.all);
        proc->waitDone();
    }
    logEnd("Restore end");
    connection.reset();
}

} // namespace dbadmin

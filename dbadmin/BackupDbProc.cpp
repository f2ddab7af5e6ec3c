/*
 * Runs backups as a chain of replies: each finished or failed command triggers the next database
 * until the list is used up, and then the wait ends. The front of names_ is the database in work.
 * With all databases, a first connection fetches the list and the connection is then switched for
 * each name.
 */
#include "dbadmin/BackupDbProc.h"

#include "dbadmin/Console.h"
#include "dbadmin/DBPrxsies.h"
#include "dbadmin/ProgressReport.h"
#include "outside/libVLDB/ConnectCmds.h"
#include "outside/libVLDB/ProgressCmds.h"
#include "shared/foundation/Log.h"

namespace dbadmin {

namespace {

// Cuts the server part for the log: "srv\mail" gives "mail", and an entry without a backslash
// stays whole.
std::string nameOf(const std::string& entry)
{
    const auto slash = entry.find('\\');
    return slash == std::string::npos ? entry : entry.substr(slash + 1);
}

void logStarting(const std::string& entry)
{
    Log::Lock log(LogPriority::Info);
    log.logStreamLine() << "Backup starting " << nameOf(entry) << std::endl;
}

} // namespace

// The slot is held by reference through proxies_, so it must outlive this object. Create the
// object in a shared_ptr, since the commands take shared_from_this().
BackupDbProc::BackupDbProc(std::unique_ptr<Ipc::SvcProxy>& slot, std::string path, ProxySwitch::Factory factory)
    : proxies_(slot, std::move(factory)), path_(std::move(path))
{
}

void BackupDbProc::start(bool all, const std::string& target)
{
    if (all) {
        // With -all the path names a folder.
        if (!path_.empty() && path_.back() != '\\' && path_.back() != '/')
            path_ += '/';
        proxies_.open(Ipc::DB::Connect::ASSOCIATE, DBPrxsies::serverOf(target));
        proxies_.current().sendCmd(std::make_shared<Ipc::DB::DBNames>(shared_from_this()));
        return;
    }
    names_ = {target};
    proxies_.open(Ipc::DB::Connect::EXISTING, target);
    sendBackup();
}

void BackupDbProc::sendBackup()
{
    // One failure record serves all databases, so it is reset before each backup.
    failure_.reset();
    proxies_.current().sendCmd(std::make_shared<Ipc::DB::Backup>(shared_from_this(), path_));
}

void BackupDbProc::visit(Ipc::DB::DBNames& cmd)
{
    names_ = cmd.moveResp();
    if (names_.empty()) {
        reportMsg("No databases to backup");
        finish();
        return;
    }
    // The list holds bare names, but connecting takes server and database together, so "mail"
    // becomes port + "\mail".
    const std::string port = proxies_.port();
    for (auto& name : names_)
        name = port + "\\" + name;
    logStarting(names_.front());
    proxies_.switchTo(Ipc::DB::Connect::EXISTING, names_.front());
    sendBackup();
}

void BackupDbProc::visit(Ipc::DB::Backup& cmd)
{
    // Until the operation has ended, a reply only brings progress and the same database stays in
    // work.
    if (progressEnded(cmd, failure_))
        nextDb();
}

bool BackupDbProc::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    // A failed connect is not reported here; other errors are. Either way the chain goes on, so
    // one bad database does not stop the rest.
    if (!DBPrxsies::connectFailed(proxies_.current()))
        failure_.report(text);
    nextDb();
    return false;
}

void BackupDbProc::nextDb()
{
    // Covers the last database as well as an empty list, which is the state when fetching the
    // names itself failed.
    if (names_.size() < 2) {
        finish();
        return;
    }
    names_.erase(names_.begin());
    logStarting(names_.front());
    proxies_.switchTo(Ipc::DB::Connect::EXISTING, names_.front());
    sendBackup();
}

} // namespace dbadmin

/*
 * Runs the long jobs on a whole database: cleanup erases unused document folders, backup packs an
 * engine snapshot and the d/ tree into one archive, and restore puts such an archive in place.
 * Each takes an InstanceForMaintenance hold before it touches the database's files and reports
 * through a DBProgressCallback, whose base marks where the current phase starts. A restore first
 * moves the old files into stashes and notes its stage in a journal, so that a failure can be
 * rolled back at once, or by recoverOrRefuse at the next restore.
 */
#include "VLDBServer/DBLocal.h"

#include "VLDBServer/DBExc.h"
#include "VLDBServer/FolderStash.h"
#include "VLDBServer/Settings.h"
#include "VLDBServer/ZipArch.h"
#include "platform/esl/Error.h"
#include "platform/esl/FileUtil.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>

#define DB_UNIT "DBLocalMaint"

namespace DB {

namespace fs = std::filesystem;

namespace {

// Travels inside the archive and holds two lines, the engine file's name and the database's name.
// writeOriginFile and readOriginName must agree on that order.
const char* const ORIGIN_FILE = "originDB.txt";
const std::string ARCHIVE_SUFFIX = ".vlbak";

// Reports the engine's backup and restore steps within the tenth of the operation that
// the engine phase has.
void backupStatus(DBProgressCallback* receiver, esl::SnapshotKind kind, esl::SnapshotStatus status,
                  const esl::SnapshotProgress* progress)
{
    if (!receiver)
        return;
    // The engine's steps are where a stop of the server ends a backup or restore.
    receiver->checkCancelled();
    const std::string op = kind == esl::SnapshotKind::Backup ? "backup" : "restore";
    // Maps the engine's 0 to 100 onto a tenth of the whole: with base 10, a step at 57 reports 15.
    // The result is capped at 100.
    const auto send = [receiver](int e, const std::string& text) {
        const int percent = std::min(receiver->base + e / 10, 100);
        receiver->report(percent, text);
        return percent;
    };
    switch (status) {
    case esl::SnapshotStatus::Begin:
        send(0, "Metadata " + op + " started...");
        break;
    case esl::SnapshotStatus::Complete:
        // Moves base on to the end of the engine phase, from 0 to 10 or from 90 to 100, so the
        // next phase counts on from there.
        receiver->base = send(100, "Metadata " + op + " finished");
        break;
    case esl::SnapshotStatus::Progress:
        if (progress) {
            // A total of 0 or a finished count gives 100 without dividing. 3 of 8 gives 37, which
            // moves the overall figure by 3.
            const std::uint64_t e =
                progress->done < progress->total && progress->total > 0 ? progress->done * 100 / progress->total : 100;
            send(static_cast<int>(e), "Metadata " + op + ": " + std::to_string(e) + "% completed (" +
                                          std::to_string(progress->done) + "/" + std::to_string(progress->total) + ")");
        } else {
            send(0, "Metadata " + op + " in progress...");
        }
        break;
    }
}

esl::StatusCallback statusCallback(DBProgressCallback* receiver)
{
    // Captures the bare pointer, so the receiver has to outlive the engine call that uses the
    // callback.
    return [receiver](esl::SnapshotKind kind, esl::SnapshotStatus status, const esl::SnapshotProgress* progress) {
        backupStatus(receiver, kind, status, progress);
    };
}

bool endsWith(const std::string& text, const std::string& tail)
{
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// True when path lies inside folder once both are resolved (links followed).
bool liesUnder(const std::string& path, const std::string& folder)
{
    // weakly_canonical also resolves paths whose last parts don't exist yet, as with a new
    // archive. A path that can't be resolved counts as outside.
    std::error_code ec;
    const fs::path resolved = fs::weakly_canonical(path, ec);
    if (ec)
        return false;
    const fs::path root = fs::weakly_canonical(folder, ec);
    if (ec)
        return false;
    auto r = root.begin();
    auto p = resolved.begin();
    // Compared part by part: as plain text "/bak2/x" would begin with "/bak", but its first folder
    // differs.
    for (; r != root.end(); ++r, ++p) {
        if (r->empty())
            continue; // the trailing separator of a folder
        if (p == resolved.end() || *p != *r)
            return false;
    }
    return true;
}

// A path a client names must lie in the backup folder or in one the settings allow,
// whoever the client is: the server may run with more rights than the client has, and
// it creates the folders of a backup's path.
void checkPeerPath(const std::string& path, bool anyPath)
{
    // anyPath is the caller's decision to go without the check. An empty path names no place to
    // check.
    if (anyPath || path.empty())
        return;
    const std::vector<std::string> folders = DBServer::Settings::inst().backupFolders();
    if (std::any_of(folders.begin(), folders.end(), [&](const std::string& folder) { return liesUnder(path, folder); }))
        return;
    std::string named;
    for (const auto& folder : folders)
        named += (named.empty() ? "\"" : ", \"") + folder + "\"";
    throw DBExc("The path \"" + path + "\" is outside the folders where backups may be: " + named);
}

std::string readOriginName(const std::string& folder)
{
    std::ifstream in(fs::path(folder) / ORIGIN_FILE);
    std::string line;
    // The first line is read and passed over. A missing file or a missing second line gives an
    // empty name, which restoreArchive takes as no origin known.
    if (!in || !std::getline(in, line) || !std::getline(in, line))
        return {};
    return line;
}

void writeOriginFile(const std::string& folder, const std::string& engineFile, const std::string& name)
{
    std::ofstream out(fs::path(folder) / ORIGIN_FILE, std::ios::binary | std::ios::trunc);
    out << engineFile << '\n' << name;
    // Closed before the test, because a full disk may show only when the buffered text is flushed.
    out.close();
    if (!out)
        throw DBExc("Failed to write \"" + (fs::path(folder) / ORIGIN_FILE).string() + "\"");
}

void syncFile(const std::string& file)
{
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw DBExc("Failed to open \"" + file + "\" to sync it");
    // The result is kept until after close, so the descriptor is released on failure too.
    const int rc = ::fsync(fd);
    ::close(fd);
    if (rc != 0)
        throw DBExc("Failed to sync \"" + file + "\"");
}

// Rolls back what an earlier restore of the database left unfinished; a database whose
// rollback fails is refused from then on, its stash kept.
void recoverOrRefuse(const DBServer::Settings& settings, const std::string& name)
{
    // restoreArchive calls this once it holds the database and before its own work uses the
    // temporary folder, where an earlier restore's stash may lie.
    if (DBServer::recoverRestore(settings, name))
        return;
    const std::string reason = "An interrupted restore of \"" + name + "\" could not be rolled back; its old files are kept in \"" +
                               settings.tempFolder(name) + "\"";
    DBInstances::inst().refuse(name, reason);
    throw DBExc(reason);
}

// Remembers whether a database's folders existed; when it ends, those it finds made
// since and holding no engine file (only the lock file of the instance that waited on
// them) are removed again.
class FoldersMadeFor {
public:
    // Construct it before the hold it accompanies: the folders must be looked at before the hold
    // can create them. Destruction in reverse order then runs the removal after the hold has
    // ended.
    FoldersMadeFor(const DBServer::Settings& settings, const std::string& name)
        : engineFile_(settings.DBFileName), lockFile_(settings.DBFilesPrefix + ".lck")
    {
        std::error_code ec;
        for (const std::string& folder : {settings.dbFolder(name), settings.logFolder(name)})
            if (!fs::exists(folder, ec))
                made_.push_back(folder);
    }
    ~FoldersMadeFor()
    {
        for (const std::string& folder : made_) {
            std::error_code ec;
            // An empty folder passes as well. The first entry with another name ends the loop and
            // keeps the folder, and so does an error while listing.
            bool onlyLock = fs::is_directory(folder, ec);
            for (fs::directory_iterator it(folder, ec), end; onlyLock && !ec && it != end; it.increment(ec))
                onlyLock = it->path().filename() == lockFile_;
            if (onlyLock && !ec && !fs::exists(fs::path(folder) / engineFile_, ec))
                fs::remove_all(folder, ec);
        }
    }
    FoldersMadeFor(const FoldersMadeFor&) = delete;
    FoldersMadeFor& operator=(const FoldersMadeFor&) = delete;

private:
    std::string engineFile_;
    std::string lockFile_;
    std::vector<std::string> made_;
};

std::int64_t lastWriteSeconds(const fs::path& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return 0;
    return static_cast<std::int64_t>(info.st_mtime);
}

} // namespace

// Removes the entries of d/ whose names aren't in usedIds, unless they changed recently. The hold
// lasts until the method returns. receiver is used without a check and must not be null.
void DBLocal::cleanup(const std::unordered_set<std::string>& usedIds, std::unique_ptr<DBProgressCallback> receiver)
{
    log(LogPriority::Info, ". Cleanup started for \"" + name_ + "\"");
    DBInstances::InstanceForMaintenance hold(DBInstances::inst(), name_, receiver.get(), DBInstances::MaintenanceOp::Cleanup,
                                             nullptr);
    const std::int64_t now = std::time(nullptr);
    receiver->report(0, "Erasing unused data...");
    receiver->report(0, "");
    const fs::path data = fs::path(dbFolder_) / "d";
    std::error_code ec;
    if (!fs::is_directory(data, ec)) {
        receiver->report(100, "No data found");
        receiver->base = 100;
        return;
    }
    // Listed in full before the first deletion, so the iterator doesn't run over a folder that is
    // changing.
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(data))
        entries.push_back(entry.path());
    const std::uint64_t total = std::max<std::uint64_t>(entries.size(), 1);
    const std::int64_t suppress = DBServer::Settings::inst().SuppressCleanupSecs;
    std::uint64_t processed = 0, deleted = 0, tooRecent = 0, acc = 0;
    long last = -100;
    for (const fs::path& entry : entries) {
        // Asked between entries, so a stop doesn't interrupt the removal of a folder halfway.
        receiver->checkCancelled();
        if (usedIds.count(entry.filename().string()) == 0) {
            // A document saved after the caller gathered usedIds is missing from the set, and its
            // recent change time spares it. With a limit of 3600, a folder changed 3600 seconds
            // before the start stays and one at 3601 goes.
            if (now - lastWriteSeconds(entry) > suppress) {
                fs::remove_all(entry);
                ++deleted;
            } else {
                ++tooRecent;
            }
        }
        ++processed;
        acc += 100;
        const long pct = static_cast<long>(acc / total);
        // Reports only after a gain of at least 5 points, which keeps a large database from
        // flooding the receiver. Of 40 entries the first gives 2 and is reported, the second gives
        // 5 and is not, the third gives 7 and is. The start value -100 lets the first one through.
        if (pct > last + 4) {
            receiver->report(static_cast<int>(std::min(pct, 100L)),
                             "Removing data chunks " + std::to_string(pct) + "% complete (" + std::to_string(processed) +
                                 "/" + std::to_string(total) + "), " + std::to_string(deleted) + " erased");
            last = pct;
        }
    }
    receiver->report(100, "Finished cleanup for \"" + name_ + "\"");
    receiver->base = 100;
    log(LogPriority::Info, ". Database \"" + name_ + "\" cleaned. " + std::to_string(deleted) + " unused ids deleted, " +
                               std::to_string(tooRecent) + " unused ids too recent to clean");
}

// Writes the snapshot into a temporary folder, packs it together with the data files and swaps the
// result in for the previous archive. The engine's tenth and the shares 10 and 80 passed to zip
// make up the 100 percent.
void DBLocal::backup(const std::string& path, std::unique_ptr<DBProgressCallback> receiver, bool anyPath)
{
    const auto& settings = DBServer::Settings::inst();
    std::error_code ec;
    std::string target;
    // No path means the configured file, a folder gets a generated file name, and anything else is
    // a file that receives the suffix if it lacks it: "/bak/mon" becomes "/bak/mon.vlbak" unless
    // it is an existing folder.
    if (path.empty())
        target = settings.backupFilePath(name_);
    else if (path.back() == '/' || path.back() == '\\' || fs::is_directory(path, ec))
        target = DBServer::normaliseFolder(path) + DBServer::backupFileName(name_);
    else
        target = endsWith(path, ARCHIVE_SUFFIX) ? path : path + ARCHIVE_SUFFIX;
    // Checks the finished target, after name and suffix are added, so the path checked is the path
    // written.
    checkPeerPath(target, anyPath);

    log(LogPriority::Info, ". Database backup started for \"" + name_ + "\" into \"" + target + "\"");
    receiver->report(0, "Starting backup for \"" + name_ + "\" ...");
    receiver->report(0, "");
    DBInstances::InstanceForMaintenance hold(DBInstances::inst(), name_, receiver.get(), DBInstances::MaintenanceOp::Backup,
                                             nullptr);
    // A folder of the backup's own: the database's temporary folder may hold what a
    // restore left for an operator.
    DBServer::TempPath temp(settings.tempFolder(name_) + "backup/");
    // Clears what an interrupted backup left, which would otherwise be packed along with the new
    // snapshot.
    temp.remove();
    DB_ENGINE(hold.instance()->backup(temp.path(), statusCallback(receiver.get())));
    // Lets a restore find out which database the archive came from, even if the file has been
    // renamed.
    writeOriginFile(temp.path(), engineFile_, name_);

    // The archive is written beside the target and replaces it only once complete: a
    // failed backup keeps the previous archive.
    DBServer::ZipArch archive(target + ".partial");
    archive.zip(temp.path(), false, "Compressing metadata ", receiver.get(), 10);
    archive.zip(dbFolder_ + "d/", true, "Compressing binaries ", receiver.get(), 80, &DBLocal::isWriterTemporary);
    archive.close();
    // Synced before the rename, so the target's name doesn't come to stand for an archive that
    // isn't fully on disk.
    syncFile(archive.path());
    fs::rename(archive.path(), target);
    // The partial file now lives under the target's name, so the object gives up its claim on it.
    // Until here a failure leaves the object owning the partial file.
    archive.release();
    try {
        esl::file::syncPath(fs::path(target).parent_path(), true);
    } catch (const std::exception&) {
        // Not every file system can sync a folder.
    }

    receiver->report(100, "Finished backup for \"" + name_ + "\"");
    receiver->report(100, "");
    receiver->base = 100;
    log(LogPriority::Info, ". Database backup completed for \"" + name_ + "\" into \"" + target + "\"");
}

// Restores one archive into this database, or with all set every backup found in a folder, each
// into the database it belongs to. Other users of the instance are notified first, then this
// object's own connection is closed, and it is opened again at the end if it was open before.
void DBLocal::restore(const std::string& path, bool all, std::unique_ptr<DBProgressCallback> receiver, bool anyPath)
{
    if (instance_)
        DBInstances::notifyRestore(*instance_);
    const bool wasOpen = disconnect();
    if (all)
        restoreAll(path.empty() ? DBServer::Settings::inst().BackupFolder : path, receiver.get(), anyPath || path.empty());
    else
        restoreArchive(path, name_, true, receiver.get(), anyPath);
    if (wasOpen)
        init(false);
}

void DBLocal::restoreAll(const std::string& folder, DBProgressCallback* receiver, bool anyPath)
{
    checkPeerPath(folder, anyPath);
    std::vector<fs::path> entries;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        entries.push_back(entry.path());
    // An exception from one archive ends the loop: databases restored before it keep their new
    // content, and the remaining files aren't tried.
    for (const fs::path& entry : entries) {
        const std::string dbName = DBServer::dbNameFromBackupFile(entry.filename().string());
        if (dbName.empty()) {
            log(LogPriority::Info,
                ". Can not restore " + entry.string() + " since it does not look like a backup file. Skipped");
            continue;
        }
        // The folder is already checked; its entries may not lead out of it.
        restoreArchive(entry.string(), dbName, false, receiver, anyPath);
    }
}

// Unpacks the archive under the hold, settles which database it goes to, then swaps files under
// the journal. The order of the local objects matters: they end in reverse, so the unpacked files
// and the temporary folder go while the database is still held, and the folders made for waiting
// are looked at last.
void DBLocal::restoreArchive(const std::string& archivePath, const std::string& dbName, bool forced,
                             DBProgressCallback* receiver, bool anyPath)
{
    const auto& settings = DBServer::Settings::inst();
    std::string name = DBServer::checkDBName(dbName);
    const std::string archive = archivePath.empty() ? settings.backupFilePath(name) : archivePath;
    if (!archivePath.empty())
        checkPeerPath(archive, anyPath);
    log(LogPriority::Info, ". Restore started from file \"" + archive + "\" , database name \"" + name + "\" " +
                               (forced ? "forced" : "not forced"));
    std::error_code ec;
    // Tested before the hold, so a wrong path doesn't disturb a database in use.
    if (!fs::is_regular_file(archive, ec))
        throw DBExc("Database restore for \"" + name + "\" can not find the backup file: \"" + archive + "\"");
    receiver->report(0, "Starting restore for " + name);
    receiver->report(0, "");

    // The archive may name another database than the one asked for: the folders made
    // only to wait for this one go again.
    FoldersMadeFor madeForWait(settings, name);
    DBInstances::InstanceForMaintenance hold(DBInstances::inst(), name, receiver, DBInstances::MaintenanceOp::Restore, nullptr);
    recoverOrRefuse(settings, name);
    // Takes charge of the temporary folder only after the recovery: if that throws, no object here
    // owns the folder, and the old files in it stay.
    DBServer::TempPath scratch(settings.tempFolder(name));
    // The archive gets a folder of its own: none of its entries can take the place of
    // the journal or of the stashes beside it.
    DBServer::ZipArch extracted(settings.tempFolder(name) + "archive/");
    // Unpacking counts for 90 percent; the engine's restore takes the remaining tenth.
    extracted.unzip(archive, receiver, 90);
    const std::string setFolder = extracted.path();

    std::string origin = readOriginName(setFolder);
    // Declared at this level, not in the branch that fills them, because the second database must
    // stay held until the restore is over.
    std::optional<FoldersMadeFor> originMadeForWait;
    std::optional<DBInstances::InstanceForMaintenance> originHold;
    std::optional<DBServer::TempPath> originScratch;
    if (!origin.empty()) {
        origin = DBServer::checkDBName(origin);
        if (origin != name) {
            // Asked to restore into "a" an archive made from "b", an unforced restore goes to "b"
            // and a forced one stays with "a". For "b" the same steps as above follow in the same
            // order: note the folders, hold, recover, take the temporary folder.
            if (!forced) {
                log(LogPriority::Info, ". Restore will use DB name from backup file (" + origin + ") instead of " + name);
                name = origin;
                originMadeForWait.emplace(settings, name);
                originHold.emplace(DBInstances::inst(), name, receiver, DBInstances::MaintenanceOp::Restore, nullptr);
                recoverOrRefuse(settings, name);
                originScratch.emplace(settings.tempFolder(name));
            } else {
                log(LogPriority::Info, ". Restore found different DB name in backup file (" + origin +
                                           "), but will restore to the requested DB: " + name);
            }
        }
    }
    // From here on engine, journal and stashes belong to the final name, while the unpacked files
    // remain in the temporary folder of the name first asked for.
    esl::Instance* engine = originHold ? originHold->instance() : hold.instance();
    DBServer::TempPath& work = originScratch ? *originScratch : scratch;

    const std::string dbFolder = settings.dbFolder(name);
    const std::vector<DBServer::FolderStash::Spec> specs = DBServer::restoreStashes(settings, name);
    const std::vector<std::string> keep = DBServer::restoreKeeps(settings);
    DBServer::RestoreJournal journal(work.path());
    // Written before the first file moves, so that an interruption during the stashing leaves a
    // trace for recoverRestore.
    journal.write(DBServer::RestoreJournal::State::Stashing);
    // Declared outside the try block, so the handler can tell which stashes were made. specs[0] is
    // used for the database's own files, and specs[1], if there is one, for the logs.
    std::optional<DBServer::FolderStash> dbStash, logStash;
    try {
        dbStash.emplace(specs[0].folder, specs[0].stashFolder, specs[0].subfolder, keep);
        if (specs.size() > 1)
            logStash.emplace(specs[1].folder, specs[1].stashFolder, specs[1].subfolder, keep);
        // The old files are out of the way and the engine may now write into the folders.
        journal.write(DBServer::RestoreJournal::State::Stashed);
        try {
            // The engine file takes the server's file name, whatever the archive's was.
            engine->restore(setFolder, dbFolder, statusCallback(receiver), settings.DBFileName);
        } catch (const esl::Error& e) {
            if (e.code() == esl::err::BadLogVersion)
                throw DBExc("The backup format is not compatible with the engine version");
            throw DBExc(e.code(), DB_UNIT, __LINE__);
        }
        receiver->report(100, "Replacing binaries...");
        // An archive without a d folder restores the metadata alone.
        if (fs::is_directory(setFolder + "d", ec)) {
            // Moved, not copied, which needs both folders on one file system; otherwise it throws
            // and the handler below rolls back. Both folders are synced because an entry leaves
            // one and appears in the other.
            fs::rename(setFolder + "d", dbFolder + "d");
            esl::file::syncPath(dbFolder, true);
            esl::file::syncPath(setFolder, true);
        }
        // Noted before the stashes are committed, since committing gives up the old files.
        // Committed follows only when both are done.
        journal.write(DBServer::RestoreJournal::State::Restored);
        if (logStash)
            logStash->commit();
        dbStash->commit();
        journal.write(DBServer::RestoreJournal::State::Committed);
    } catch (...) {
        // A stash that was never made counts as put back. The database's rollBack stands to the
        // left of the last &&, so it runs even if the one for the logs failed.
        bool putBack = !logStash || logStash->rollBack();
        putBack = (!dbStash || dbStash->rollBack()) && putBack;
        if (!putBack) {
            // The old files stay in the stash for an operator: the database is served
            // no more, so nothing can take them away.
            work.release();
            DBInstances::inst().refuse(name, "A failed restore of \"" + name + "\" could not be rolled back; its old files are "
                                             "kept in \"" + settings.tempFolder(name) + "\"");
        }
        // Passes on the error that stopped the restore, whether or not the rollback worked.
        throw;
    }

    receiver->report(100, "Finished restore for " + name);
    receiver->report(100, "");
    receiver->base = 100;
    log(LogPriority::Info, ". Restored \"" + name + "\" from \"" + archive + "\"");
}

} // namespace DB

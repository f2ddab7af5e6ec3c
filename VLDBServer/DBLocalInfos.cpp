/*
 * Keeps one info row per pack: folder, status and time in columns of their own, the rest, with the
 * use locks, as JSON in a blob column. Reads position info_ and let readInfo build the record from
 * the current row. Writes go through writeInfo, which merges the request into the stored row and
 * lets UpdateUseInfo decide on locks. UpdateInfo, SavePackMeta and PackMetadata wrap it in a
 * NotifyingTransaction, whose change text gathers the pack id and the folders touched. The lambdas
 * given to runWithRetry set their results afresh, so they can run again.
 */
#include "VLDBServer/DBLocal.h"

#include "VLDBServer/DBExc.h"
#include "VLDBServer/DBLocalRetry.h"
#include "VLDBServer/Settings.h"
#include "VLDBServer/Transaction.h"
#include "outside/libVLDB/Monitor.h"
#include "shared/foundation/Json.h"

#include <algorithm>
#include <sstream>

#define DB_UNIT "DBLocal"

namespace DB {

namespace {

// Processing locks older than this many seconds are dropped when a record is read.
constexpr std::int64_t MAX_LOCK_AGE_SECS = 25200;

json::Object parseBlob(const esl::Bytes& bytes)
{
    return json::strToObject(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

} // namespace

// Infos leaves the cursor on fldTimeIdx, so the index is set again before an id is sought. True
// leaves info_ on the row, which readInfo and writeInfo rely on.
bool DBLocal::seekInfo(const std::string& id)
{
    DB_ENGINE(info_->setCurrentIndex(""));
    if (!DB_ENGINE(info_->moveFirst()))
        return false;
    return DB_ENGINE(info_->seek(esl::Key().text(id), esl::SeekOp::EQ)) == esl::SeekResult::Found;
}

// Reads the row the cursor stands on and doesn't seek. Id and status are passed in because the
// callers have read them already.
Ipc::PackInfo DBLocal::readInfo(std::string id, long status)
{
    std::string folder(DB_ENGINE(info_->retrieveTextView(infoFolder_)));
    const std::int64_t time = DB_ENGINE(info_->retrieveLongLong(infoTime_)).value_or(0);
    // Read from the cursor's own bytes: a listing reads one blob per mailing.
    return Ipc::PackInfo(std::move(id), std::move(folder), status, time,
                         Ipc::PackInfoPartial::fromStoredBlob(DB_ENGINE(info_->retrieveBinaryView(infoBlob_)), MAX_LOCK_AGE_SECS));
}

// Lists a folder's packs in index order, or those of the whole table when folder is empty;
// startTime is then ignored. The status range is half-open: 2 to 5 takes 2, 3 and 4. maxCount 0
// sets no limit. The flag returned says that the list was cut off with at least one row still
// unread.
std::pair<DBLocal::InfoList, bool> DBLocal::Infos(const std::string& folder, std::uint64_t maxCount, std::int64_t startTime,
                                                  const std::unordered_set<std::string>& skip, long minStatus, long maxStatus)
{
    auto list = std::make_shared<std::vector<Ipc::PackInfo>>();
    if (!session_) {
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << "DBLocal infos - null session handle";
        return {list, false};
    }
    DB_ENGINE(info_->setCurrentIndex("fldTimeIdx"));
    if (folder.empty()) {
        if (!DB_ENGINE(info_->moveFirst()))
            return {list, false};
    } else {
        // Index keys order by folder, then time. Without a startTime the seek begins before the
        // folder's first row.
        esl::Key start;
        start.text(folder);
        if (startTime != 0)
            start.integer(startTime);
        else
            start.limit(esl::KeyLimit::FullColumnStart);
        // GE may land in a later folder when this one has no row from startTime on; the upper
        // range below then finds the cursor outside and the list stays empty.
        if (DB_ENGINE(info_->seek(start, esl::SeekOp::GE)) == esl::SeekResult::NotFound)
            return {list, false};
        if (!DB_ENGINE(info_->setUpperRange(esl::Key().text(folder).limit(esl::KeyLimit::FullColumnEnd), true)))
            return {list, false};
    }
    // Capped, so that a huge maxCount from a caller doesn't reserve memory for rows that may not
    // exist.
    if (maxCount != 0)
        list->reserve(static_cast<std::size_t>(std::min<std::uint64_t>(maxCount, 256)));
    bool more = false;
    for (;;) {
        // Tested with the cursor already on a further row. With maxCount 2 and exactly two rows,
        // moveNext ends the loop first and more stays false; a third row makes it true, even one
        // the filters would drop.
        if (maxCount != 0 && list->size() >= maxCount) {
            more = true;
            break;
        }
        const long status = DB_ENGINE(info_->retrieveLong(infoStatus_)).value_or(0);
        // Status and id are tested first, so the blob is parsed only for rows that enter the list.
        if (minStatus <= status && status < maxStatus) {
            std::string id(DB_ENGINE(info_->retrieveTextView(infoId_)));
            if (skip.empty() || skip.count(id) == 0)
                list->push_back(readInfo(std::move(id), status));
        }
        if (!DB_ENGINE(info_->moveNext()))
            break;
    }
    trace(". Infos S:" + sessionText() + " Returning " + std::to_string(list->size()) + " item(s) for folder \"" + folder + "\"");
    return {list, more};
}

std::shared_ptr<Ipc::PackInfo> DBLocal::InfoFor(const std::string& id)
{
    if (!seekInfo(id)) {
        trace(". InfoFor S:" + sessionText() + " Can not find info for " + id);
        return nullptr;
    }
    const long status = DB_ENGINE(info_->retrieveLong(infoStatus_)).value_or(0);
    // The id goes out as the row has it; the one asked for stands in only if the column has no
    // value.
    const std::string storedId = DB_ENGINE(info_->retrieveText(infoId_)).value_or(id);
    auto info = std::make_shared<Ipc::PackInfo>(readInfo(storedId, status));
    trace(". InfoFor S:" + sessionText() + " Returning " + (info->allValid() ? "full info for " : "info for ") + id);
    return info;
}

// Updates or creates a pack's row in two steps, first the columns, then the blob. It needs an open
// transaction and leaves the commit to the caller, so both steps take effect together. A partial
// info can change an existing row but not create one.
std::shared_ptr<Ipc::PackInfo> DBLocal::writeInfo(NotifyingTransaction& trans, const Ipc::PackInfo& info, bool returnFull)
{
    const bool full = info.allValid();
    const bool found = seekInfo(info.id);
    if (!found && !full) {
        // Closing a pack that has no record releases nothing, so it is answered with null instead
        // of an error.
        if (!info.users.empty() && info.users.front().state == Ipc::UseInfo::CLOSE_PROCESSING)
            return nullptr;
        throw DBExc("Pack information update attempted for missing record. Id:" + info.id);
    }
    DB_ENGINE(info_->prepareUpdate(found ? esl::UpdateKind::Replace : esl::UpdateKind::Insert));
    if (!found)
        DB_ENGINE(info_->setText(infoId_, info.id));
    // Read before setText replaces it. A move concerns two folders, and both go into the change
    // text.
    const std::string oldFolder = found ? DB_ENGINE(info_->retrieveText(infoFolder_)).value_or("") : std::string();
    Ipc::DB::Monitor::addFolderToRespMsg(trans.changeText(), oldFolder);
    std::string folder = oldFolder;
    const bool folderChanged = info.folderValid() && info.folder != oldFolder;
    if (folderChanged) {
        Ipc::DB::Monitor::addFolderToRespMsg(trans.changeText(), info.folder);
        DB_ENGINE(info_->setText(infoFolder_, info.folder));
        folder = info.folder;
    }
    // LONG_INVALID means the caller gave no status: the stored one is kept and returned, or 0 for
    // a new row.
    long status = info.status;
    if (status == Ipc::PackInfoPartial::LONG_INVALID)
        status = found ? DB_ENGINE(info_->retrieveLong(infoStatus_)).value_or(0) : 0;
    else
        DB_ENGINE(info_->setLong(infoStatus_, static_cast<std::int32_t>(status)));
    // Handled like the status, but the stored time is fetched only for a full result, the one that
    // carries it.
    std::int64_t time = info.time;
    if (time != Ipc::PackInfoPartial::TIME_INVALID)
        DB_ENGINE(info_->setLongLong(infoTime_, time));
    else if (returnFull)
        time = found ? DB_ENGINE(info_->retrieveLongLong(infoTime_)).value_or(0) : 0;
    DB_ENGINE(info_->update());
    // An insert doesn't put the cursor on the new row, and the blob steps below work on the
    // current one.
    if (!found && !seekInfo(info.id))
        throw DBExc("Failed to find just inserted record. Id:" + info.id);

    // Starts without locks on purpose: those stored come from the blob, and the requested one must
    // pass UpdateUseInfo before it joins them.
    Ipc::PackInfoPartial merged(info.docCount, info.letterPageCount, info.pageCount, info.submitTime, info.receivedTime,
                                info.title, info.statusText, Ipc::UseInfos(), info.cfgId);
    merged.uploadSession = info.uploadSession;
    merged.updateFromDB(parseBlob(DB_ENGINE(info_->retrieveBinary(infoBlob_))), MAX_LOCK_AGE_SECS);
    bool changed = false;
    if (returnFull || !info.users.empty())
        changed = UpdateUseInfo(merged.users, info.users, info.id, returnFull);

    // The blob is written back even when no lock was requested: it carries the caller's other
    // fields, and locks that were too old when read disappear from the row.
    DB_ENGINE(info_->prepareUpdate(esl::UpdateKind::Replace));
    const json::Object blob = merged.dbSerialize();
    // Nothing to keep is stored as an empty column, not as the text of an empty object.
    if (blob.size() == 0) {
        DB_ENGINE(info_->setBinary(infoBlob_, nullptr, 0));
    } else {
        std::ostringstream os;
        os << blob;
        const std::string text = os.str();
        DB_ENGINE(info_->setBinary(infoBlob_, text.data(), text.size()));
    }
    DB_ENGINE(info_->update());

    if (folderChanged && folder == "deleted" && (oldFolder == "attach" || oldFolder == "letterhead"))
        log(LogPriority::Info, ". \"" + merged.title + "\", id " + info.id + " moved from \"" + oldFolder + "\" to \"" + folder + "\"");

    // The answer is as small as the request allows: the whole record, the pack's locks with its
    // status, or the status alone.
    if (returnFull)
        return std::make_shared<Ipc::PackInfo>(info.id, folder, status, time, merged);
    if (changed)
        return std::make_shared<Ipc::PackInfo>(info.id, merged.users, status, Ipc::PackInfoPartial::STR_INVALID,
                                               Ipc::PackInfoPartial::STR_INVALID);
    return std::make_shared<Ipc::PackInfo>(info.id, status, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID,
                                           Ipc::PackInfoPartial::TIME_INVALID);
}

// Applies the first requested entry, and no further one, to the stored locks in place. The result
// tells writeInfo whether to send the lock list back: true after a lock is added, otherwise
// whatever returnFull says, even when a lock was removed.
bool DBLocal::UpdateUseInfo(Ipc::UseInfos& stored, const Ipc::UseInfos& requested, const std::string& id, bool returnFull)
{
    if (requested.empty())
        return returnFull;
    const Ipc::UseInfo& req = requested.front();
    auto note = [&](const std::string& action, const Ipc::UseInfo& who) {
        if (!g_LogVerbose)
            return;
        std::string text = ". UpdateUseInfo S:" + sessionText() + " Pack " + id + " " + action + " host \"" + who.host;
        if (who.user.empty() && who.pid == 0)
            text += "\" VLSvc";
        else
            text += "\" user \"" + who.user + "\" process " + std::to_string(who.pid);
        trace(text);
    };
    // The time is the server's own, so ages are measured by one clock whatever the client's clock
    // says.
    Ipc::UseInfo stamped = req;
    stamped.time = Ipc::UseInfo::nowSeconds();
    switch (req.state) {
    case Ipc::UseInfo::OPEN_PROCESSING: {
        // A process that opens again replaces its lock with a fresh one instead of adding a
        // second. Locks of other processes stay, so several may have the pack open. The note comes
        // before erase, which invalidates the iterator.
        for (auto it = stored.begin(); it != stored.end(); ++it) {
            if (it->state == req.state && it->host == req.host && it->user == req.user && it->pid == req.pid) {
                note("updating old processing lock by", *it);
                stored.erase(it);
                break;
            }
        }
        stored.push_back(stamped);
        note("opened for processing", req);
        return true;
    }
    case Ipc::UseInfo::UPLOAD_LOCK: {
        auto lock = stored.findUploadInf();
        if (lock != stored.end()) {
            const std::int64_t age = stamped.time - lock->time;
            // Another host's lock holds until it reaches the takeover age: were that 600 seconds,
            // a lock 599 seconds old would refuse the request and one 600 seconds old would be
            // replaced. The same host renews at any age.
            if (lock->host != req.host && age < std::int64_t{DBServer::Settings::inst().UploadLockTakeoverSecs}) {
                note("upload request denied - already uploading", req);
                throw DBExc("Attept to lock for upload a pack which is already locked from another host.");
            }
            if (lock->host != req.host)
                log(LogPriority::Warning, ". Pack " + id + ": upload lock of host \"" + lock->host +
                                              "\" not renewed for " + std::to_string(age) + "s taken over by host \"" +
                                              req.host + "\"");
            else
                note("updating old upload lock by", *lock);
            stored.erase(lock);
        }
        stored.push_back(stamped);
        note("sheduled for upload by", req);
        return true;
    }
    case Ipc::UseInfo::CLOSE_PROCESSING: {
        // Matched by host and process. A lock that isn't there is only noted, since it may have
        // been dropped for its age.
        auto lock = stored.find(req.host, req.pid, Ipc::UseInfo::OPEN_PROCESSING);
        if (lock != stored.end()) {
            stored.erase(lock);
            note("closed", req);
        } else {
            note("close requested but lock not found", req);
        }
        return returnFull;
    }
    case Ipc::UseInfo::END_UPLOAD: {
        auto lock = stored.findUploadInf();
        // A host can end only its own upload, so one whose lock was taken over doesn't remove its
        // successor's.
        if (lock != stored.end() && lock->host == req.host) {
            stored.erase(lock);
            note("ended upload", req);
        } else {
            note("failed to end upload", req);
        }
        return returnFull;
    }
    }
    return returnFull;
}

std::shared_ptr<Ipc::PackInfo> DBLocal::UpdateInfo(const Ipc::PackInfo& info)
{
    std::shared_ptr<Ipc::PackInfo> result;
    NotifyingTransaction trans(*session_, instance_, info.id);
    detail::runWithRetry(trans, [&] {
        // Assigned, not appended, so that folders added by a failed attempt don't pile up in the
        // next one.
        trans.changeText() = info.id;
        result = writeInfo(trans, info, false);
        trans.commit();
    });
    trace(". UpdateInfo S:" + sessionText() + " Info for " + info.id + (info.allValid() ? " fully updated" : " updated"));
    return result;
}

// Writes the info row and the metadata blob, keyed by the pack id, in one transaction, so neither
// is seen without the other.
void DBLocal::SavePackMeta(const Ipc::PackInfo& info, const void* data, std::size_t size)
{
    NotifyingTransaction trans(*session_, instance_, info.id);
    detail::runWithRetry(trans, [&] {
        trans.changeText() = info.id;
        writeInfo(trans, info, false);
        putMeta(data, size, info.id);
        trans.commit();
    });
    trace(". SavePackMeta S:" + sessionText() + " Stored pack metadata for " + info.id);
}

// Empty when there is no row. It starts no transaction, so it can run within the one PackMetadata
// holds.
esl::Bytes DBLocal::metaOf(const std::string& key)
{
    return seekMeta(key) ? DB_ENGINE(meta_->retrieveBinary(metaBlob_)) : esl::Bytes();
}

// With a lock request, the lock is recorded and both parts are read in one transaction, so the
// answer matches the state just written. Without one, nothing is written.
std::pair<std::shared_ptr<Ipc::PackInfo>, esl::Bytes> DBLocal::PackMetadata(const Ipc::PackInfo& info)
{
    std::shared_ptr<Ipc::PackInfo> full;
    esl::Bytes meta;
    if (!info.users.empty()) {
        NotifyingTransaction trans(*session_, instance_, info.id);
        detail::runWithRetry(trans, [&] {
            trans.changeText() = info.id;
            full = writeInfo(trans, info, true);
            meta = metaOf(info.id);
            trans.commit();
        });
        trace(". PackMetadata S:" + sessionText() + " Returning pack metadata for " + info.id + ". Pack use updated");
        return {full, meta};
    }
    full = InfoFor(info.id);
    if (full) {
        meta = metaOf(info.id);
    } else {
        log(LogPriority::Info, ". PackMetadata no info found for " + info.id);
        // An unknown pack gets its own request back with empty metadata, not null.
        full = std::make_shared<Ipc::PackInfo>(info);
    }
    trace(". PackMetadata S:" + sessionText() + " Returning pack metadata for " + info.id);
    return {full, meta};
}

// Deletes the info row and, if present, the metadata row together. The pack's data files aren't
// touched here.
void DBLocal::RemovePack(const std::string& id)
{
    bool removed = false;
    NotifyingTransaction trans(*session_, instance_, id);
    detail::runWithRetry(trans, [&] {
        // Reset on each attempt and set only after the commit, so the trace doesn't report a
        // deletion that was undone.
        removed = false;
        if (!seekInfo(id))
            return; // nothing to delete: no commit, so no monitor hears of it
        DB_ENGINE(info_->deleteCurrent());
        if (seekMeta(id))
            DB_ENGINE(meta_->deleteCurrent());
        trans.commit();
        removed = true;
    });
    trace(". RemovePack S:" + sessionText() + (removed ? ". Deleted pack metadata for " : ". No metadata for ") + id);
}

} // namespace DB

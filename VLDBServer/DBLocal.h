#pragma once

#include "VLDBServer/DBInstances.h"
#include "VLDBServer/DBProgressCallback.h"
#include "outside/libVLDB/PackInfo.h"
#include "platform/esl/Cursor.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/MemBuffer.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace DB {

class Transaction;
class NotifyingTransaction;

// One database opened for one client connection: an engine session on the database's
// instance, cursors on its tables "info" (one row per mailing) and "meta" (keyed blobs),
// and the folder of its page-data files. Used by one thread at a time.
class DBLocal {
public:
    // Normalises the name (DB::DBExc for an invalid one); opens nothing.
    DBLocal(const std::string& dbName, std::string peer);
    ~DBLocal();
    DBLocal(const DBLocal&) = delete;
    DBLocal& operator=(const DBLocal&) = delete;

    // (Re)connects: attaches the database file, or creates the database when the file
    // does not exist and mustExist is false (then false is returned instead). A file that
    // exists but cannot be opened for reading and writing is refused, never replaced.
    // A database of the old layout is converted first.
    bool init(bool mustExist);
    // Closes the tables and hands the session back; true when one was open.
    bool disconnect();

    const std::string& name() const { return name_; }
    const std::string& dbFolder() const { return dbFolder_; }
    bool connected() const { return session_ != nullptr; }

    // Mailing records.
    using InfoList = std::shared_ptr<std::vector<Ipc::PackInfo>>;
    // Newest first within each folder ("" = every folder); at most maxCount records
    // (0 = all), starting at time startTime (0 = the newest), with
    // minStatus <= status < maxStatus; more is set when the limit cut the listing.
    std::pair<InfoList, bool> Infos(const std::string& folder, std::uint64_t maxCount, std::int64_t startTime,
                                    const std::unordered_set<std::string>& skip, long minStatus, long maxStatus);
    std::shared_ptr<Ipc::PackInfo> InfoFor(const std::string& id);
    std::shared_ptr<Ipc::PackInfo> UpdateInfo(const Ipc::PackInfo& info);
    void SavePackMeta(const Ipc::PackInfo& info, const void* data, std::size_t size);
    std::pair<std::shared_ptr<Ipc::PackInfo>, esl::Bytes> PackMetadata(const Ipc::PackInfo& info);
    void RemovePack(const std::string& id);

    // Keyed blobs of table "meta".
    esl::Bytes LoadMetaBlob(const std::string& key);
    void SaveMetaBlob(const void* data, std::size_t size, const std::string& key);
    bool RemoveMetaBlob(const std::string& key);
    std::vector<std::string> MetaBlobsWithPrefix(const std::string& prefix);

    // Page-data files: <database folder>d/<document id>/<name>. Ids and names must be
    // single path components (DB::DBExc "Invalid document id" / "Invalid data name").
    std::string dataDir(const std::string& docId) const;
    // The whole file; DB::DataNotFound "Can not find file \"<id>/<name>\"" when it
    // cannot be opened.
    MemBuffer<0> LoadDataBlob(const std::string& docId, const std::string& name);
    // Replaces the file atomically: the old contents stay when the write fails.
    void SaveDataBlob(const void* data, std::size_t size, const std::string& docId, const std::string& name);
    void moveDocToDB(const std::string& docId, const std::string& targetDB);
    // True for the name of a temporary file that SaveDataBlob writes before renaming it:
    // never part of the data (a backup leaves it out).
    static bool isWriterTemporary(const std::string& fileName);

    // Maintenance. Each takes over its progress receiver and ends it. Paths come from
    // the client; with anyPath false they must lie under the backup folder or one of the
    // allowed backup folders (links followed), otherwise DBExc.
    //
    // Removes the page data of documents not in usedIds, unless changed within the
    // last SuppressCleanupSecs.
    void cleanup(const std::unordered_set<std::string>& usedIds, std::unique_ptr<DBProgressCallback> receiver);
    // Writes the database into an archive: "" = the default file, a folder (ending in a
    // separator or existing) = <folder><name>.vlbak, else that file (".vlbak" appended
    // when missing). The archive replaces an older one only once it is complete.
    void backup(const std::string& path, std::unique_ptr<DBProgressCallback> receiver, bool anyPath = true);
    // Restores this database from an archive ("" = the default file), or with all every
    // archive of a folder ("" = the backup folder) into the database its file names.
    void restore(const std::string& path, bool all, std::unique_ptr<DBProgressCallback> receiver, bool anyPath = true);

private:
    void restoreAll(const std::string& folder, DBProgressCallback* receiver, bool anyPath);
    void restoreArchive(const std::string& archive, const std::string& dbName, bool forced, DBProgressCallback* receiver,
                        bool anyPath);
    bool exists() const;
    void openTables();
    void createDatabase(esl::Instance& engine, esl::Session& session);
    void createTables(esl::Session& session);
    void migrateOldInfoTable(bool addTimeColumn);
    void attach(esl::Instance& engine);

    bool seekInfo(const std::string& id);
    Ipc::PackInfo readInfo(std::string id, long status);
    std::shared_ptr<Ipc::PackInfo> writeInfo(NotifyingTransaction& trans, const Ipc::PackInfo& info, bool returnFull);
    bool UpdateUseInfo(Ipc::UseInfos& stored, const Ipc::UseInfos& requested, const std::string& id, bool returnFull);
    bool seekMeta(const std::string& key);
    void putMeta(const void* data, std::size_t size, const std::string& key);
    esl::Bytes metaOf(const std::string& key);

    void log(LogPriority priority, const std::string& text) const;
    void trace(const std::string& text) const;
    std::string sessionText() const;

    std::string name_;
    std::string dbFolder_;
    std::string engineFile_;
    std::string peer_;
    DBInstances::Instance* instance_ = nullptr;
    std::unique_ptr<esl::Session> session_;
    // Cursors end before the session they belong to.
    std::optional<esl::Cursor> info_;
    esl::ColumnId infoId_ = 0, infoFolder_ = 0, infoStatus_ = 0, infoTime_ = 0, infoBlob_ = 0;
    std::optional<esl::Cursor> meta_;
    esl::ColumnId metaId_ = 0, metaBlob_ = 0;
};

} // namespace DB

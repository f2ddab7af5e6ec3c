/*
 * Copies a live database into a folder together with a manifest, and puts such a copy back as a
 * database file. Both directions write under a temporary name and rename to the final name only
 * near the end; a scope guard removes the temporary file when an exception cuts the work short.
 * The manifest links the two: the write side records the file's name, size and digest last, and
 * the restore side copies nothing until the manifest and the file beside it agree. Progress goes
 * to a status callback, which may be empty.
 */
#include "platform/esl/BackupSet.h"

#include "platform/esl/Error.h"
#include "platform/esl/FileUtil.h"

#include <fstream>
#include <sstream>

namespace esl {
namespace {

constexpr const char* kMagic = "esl-backup-set";

void report(const StatusCallback& status, SnapshotKind kind, SnapshotStatus what, const SnapshotProgress* progress = nullptr)
{
    if (status)
        status(kind, what, progress);
}

// A file name from a manifest becomes a path: it must stay inside its folder.
bool plainFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name.size() > 255)
        return false;
    // Reading as unsigned char matters: where char is signed, a byte of a UTF-8 name such as 0xC3
    // would be negative, fall below 0x20 and be refused as a control character.
    for (unsigned char c : name)
        if (c < 0x20 || c == '/' || c == '\\' || c == 0x7f)
            return false;
    return true;
}

// Removes a file on scope exit unless released.
class TempFile {
public:
    explicit TempFile(std::filesystem::path path) : path_(std::move(path)) {}
    ~TempFile()
    {
        // An empty path is the released state. Without this test the loop would go on to remove
        // files named just "-wal" or "-shm" in the working directory.
        if (path_.empty())
            return;
        std::error_code ec;
        // A connection that was open on the file can leave SQLite's side files behind, so they go
        // too. A missing file is no error, and failures stay in ec because a destructor must not
        // throw.
        for (const char* suffix : {"", "-wal", "-shm", "-journal"})
            std::filesystem::remove(path_.string() + suffix, ec);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::filesystem::path& path() const { return path_; }
    void release() { path_.clear(); }

private:
    std::filesystem::path path_;
};

constexpr int kPagesPerStep = 1024;

// Finishes an online copy however its scope ends.
class BackupHandle {
public:
    explicit BackupHandle(sqlite3_backup* handle) : handle_(handle) {}
    ~BackupHandle()
    {
        if (handle_ != nullptr)
            sqlite3_backup_finish(handle_);
    }
    BackupHandle(const BackupHandle&) = delete;
    BackupHandle& operator=(const BackupHandle&) = delete;
    sqlite3_backup* get() const { return handle_; }

private:
    sqlite3_backup* handle_;
};

// Holds a read transaction open (the caller began it) and ends it with its scope; the
// first read takes the snapshot.
class ReadSnapshot {
public:
    explicit ReadSnapshot(sql::Connection& conn) : conn_(conn)
    {
        // The destructor does not run when the constructor throws, so a failed first read has to
        // roll back here, or the connection would be left with its transaction open.
        try {
            conn_.exec("SELECT count(*) FROM sqlite_schema");
        } catch (...) {
            end();
            throw;
        }
    }
    ~ReadSnapshot() { end(); }
    ReadSnapshot(const ReadSnapshot&) = delete;
    ReadSnapshot& operator=(const ReadSnapshot&) = delete;

private:
    void end() noexcept
    {
        sqlite3_exec(conn_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sql::Connection& conn_;
};

std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Opens the copy like the layer would and checks its identity and its pages.
void checkCopy(const std::filesystem::path& copy)
{
    sql::Connection conn(copy, SQLITE_OPEN_READWRITE);
    // SQLite reports the application id as a signed 32-bit number, so an id with its top bit set
    // comes back negative; the cast restores it, for example -1 to 4294967295.
    auto& id = conn.cached("PRAGMA application_id");
    if (!id.step() || static_cast<std::uint32_t>(id.getInt(0)) != kApplicationId)
        throw Error(err::BadLogVersion, "The backup set's database was not written by this storage engine");
    id.reset();
    // quick_check yields the single row "ok" for a sound file and rows describing problems
    // otherwise. Reading the first row is enough to decide and to name one problem in the error.
    auto& check = conn.cached("PRAGMA quick_check");
    std::string result = check.step() ? check.getText(0) : std::string("no result");
    check.reset();
    if (result != "ok")
        throw Error(err::DatabaseCorrupted, "The backup set's database is damaged: " + result);
}

} // namespace

std::string formatManifest(const Manifest& m)
{
    std::ostringstream out;
    out << kMagic << ' ' << m.version << '\n'
        << "application_id " << m.applicationId << '\n'
        << "file " << m.file << '\n'
        << "size " << m.size << '\n'
        << "sha256 " << m.sha256 << '\n';
    return out.str();
}

// The first line must be right; after it the key lines may come in any order, unknown keys and
// lines without a space are skipped, and a repeated key keeps its last value. The flags record
// which keys were seen, because a missing size could not otherwise be told from a size of 0.
Manifest parseManifest(const std::string& text)
{
    auto foreign = [](const std::string& why) { return Error(err::BadLogVersion, "Not a backup set of this storage engine: " + why); };
    std::istringstream in(text);
    std::string line;
    Manifest m;
    bool haveId = false, haveFile = false, haveSize = false, haveSha = false;
    if (!std::getline(in, line) || line.rfind(std::string(kMagic) + " ", 0) != 0)
        throw foreign("the manifest does not begin with \"" + std::string(kMagic) + "\"");
    try {
        m.version = std::stoi(line.substr(std::string(kMagic).size() + 1));
        while (std::getline(in, line)) {
            auto space = line.find(' ');
            if (space == std::string::npos)
                continue;
            // Only the first space splits, so "file my data.db" keeps the whole name "my data.db".
            std::string key = line.substr(0, space), value = line.substr(space + 1);
            if (key == "application_id")
                m.applicationId = static_cast<std::uint32_t>(std::stoul(value)), haveId = true;
            else if (key == "file")
                m.file = value, haveFile = true;
            else if (key == "size")
                m.size = std::stoull(value), haveSize = true;
            else if (key == "sha256")
                m.sha256 = value, haveSha = true;
        }
    } catch (const std::logic_error&) {
        // The number parsers throw invalid_argument for text without a number and out_of_range for
        // one too large; both derive from logic_error.
        throw foreign("a number in the manifest cannot be read");
    }
    if (!haveId || !haveFile || !haveSize || !haveSha)
        throw foreign("the manifest lacks a line");
    if (m.version < 1 || m.version > kLayerVersion)
        throw foreign("layer version " + std::to_string(m.version) + " is not supported");
    if (m.applicationId != kApplicationId)
        throw foreign("application id " + std::to_string(m.applicationId));
    if (!plainFileName(m.file))
        throw foreign("the file name \"" + m.file + "\" is not a plain file name");
    if (m.sha256.size() != 64)
        throw foreign("the digest is not a SHA-256 digest");
    return m;
}

void writeBackupSet(Database& db, const std::filesystem::path& folder, const StatusCallback& status)
{
    report(status, SnapshotKind::Backup, SnapshotStatus::Begin);
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw Error(err::FileAccessDenied, "Cannot create backup folder \"" + folder.string() + "\": " + ec.message());
    const std::string name = db.file().filename().string();
    TempFile part(folder / (name + ".part"));
    std::filesystem::remove(part.path(), ec);
    {
        // The copy is one read snapshot of a reader, so writers go on; it is taken in
        // steps, each reported, so that the status callback can end it early (by
        // throwing), and the snapshot is held across the steps so that no commit in
        // between makes the copy start again.
        auto reader = db.leaseReader();
        sql::Connection& source = reader.conn();
        // A plain BEGIN takes no lock in SQLite until the first read, so ReadSnapshot, built next,
        // is what fixes the state that gets copied.
        source.exec("BEGIN");
        ReadSnapshot snapshot(source);
        sql::Connection target(part.path(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        // Destruction runs backwards from here: the backup is finished before the target
        // connection closes, then the snapshot ends, then the reader's lease. Declaring them in
        // another order would break that.
        BackupHandle copy(sqlite3_backup_init(target.get(), "main", source.get(), "main"));
        if (!copy.get())
            sql::fail(sqlite3_extended_errcode(target.get()), target.get(), "Cannot start the backup of \"" + db.file().string() + "\"");
        for (;;) {
            const int rc = sqlite3_backup_step(copy.get(), kPagesPerStep);
            if (rc != SQLITE_OK && rc != SQLITE_DONE)
                sql::fail(rc, nullptr, "The backup of \"" + db.file().string() + "\" failed");
            SnapshotProgress progress;
            progress.total = static_cast<std::uint64_t>(sqlite3_backup_pagecount(copy.get()));
            // Both counts are valid only after a step. A source of 3000 pages reports 1024, 2048
            // and 3000 done.
            progress.done = progress.total - static_cast<std::uint64_t>(sqlite3_backup_remaining(copy.get()));
            report(status, SnapshotKind::Backup, SnapshotStatus::Progress, &progress);
            if (rc == SQLITE_DONE)
                break;
        }
    }
    file::syncPath(part.path(), false);
    Manifest m{kLayerVersion, kApplicationId, name, 0, {}};
    m.sha256 = file::sha256(part.path(), &m.size);
    std::filesystem::rename(part.path(), folder / name, ec);
    if (ec)
        throw Error(err::DiskIO, "Cannot rename \"" + part.path().string() + "\": " + ec.message());
    part.release();
    // Written last: in a new folder, a run that fails earlier leaves no manifest, and
    // restoreBackupSet refuses such a folder.
    file::writeAtomically(folder / kManifestName, formatManifest(m));
    report(status, SnapshotKind::Backup, SnapshotStatus::Complete);
}

void restoreBackupSet(const std::filesystem::path& folder, const std::filesystem::path& destinationFolder, const StatusCallback& status,
                      const std::string& fileName)
{
    if (!fileName.empty() && !plainFileName(fileName))
        throw Error(err::InvalidParameter, "\"" + fileName + "\" is not a plain file name");
    report(status, SnapshotKind::Restore, SnapshotStatus::Begin);
    std::error_code ec;
    if (!std::filesystem::is_regular_file(folder / kManifestName, ec))
        throw Error(err::BadLogVersion, "Not a backup set of this storage engine: \"" + folder.string() + "\" has no manifest");
    Manifest m = parseManifest(readFile(folder / kManifestName));
    auto source = folder / m.file;
    std::uint64_t size = 0;
    if (!std::filesystem::is_regular_file(source, ec))
        throw Error(err::DatabaseCorrupted, "The backup set in \"" + folder.string() + "\" lacks its database file \"" + m.file + "\"");
    // The digest call stands on the left of || because it fills in size, which the right side then
    // compares.
    if (file::sha256(source, &size) != m.sha256 || size != m.size)
        throw Error(err::DatabaseCorrupted, "The database file of the backup set in \"" + folder.string() + "\" does not match its manifest");
    try {
        Database::checkHeader(source);
    } catch (const Error& e) {
        throw Error(err::BadLogVersion, e.what());
    }

    std::filesystem::create_directories(destinationFolder, ec);
    const std::string targetName = fileName.empty() ? m.file : fileName;
    auto target = destinationFolder / targetName;
    TempFile copy(destinationFolder / (targetName + ".restoring"));
    file::copyDurably(source, copy.path(), [&](std::uint64_t done, std::uint64_t total) {
        SnapshotProgress p{done, total};
        report(status, SnapshotKind::Restore, SnapshotStatus::Progress, &p);
    });
    checkCopy(copy.path());
    // This comes after checkCopy, because that opened the copy read-write and may have touched it.
    file::syncPath(copy.path(), false);
    // The old file's write-ahead log belongs to the old file: left beside the restored
    // one it would be replayed into it.
    for (const char* suffix : {"-wal", "-shm"}) {
        // Removing a file that does not exist sets no error, so a destination without an old log
        // passes.
        std::filesystem::remove(target.string() + suffix, ec);
        if (ec)
            throw Error(err::FileAccessDenied, "Cannot remove \"" + target.string() + suffix + "\": " + ec.message());
    }
    std::filesystem::rename(copy.path(), target, ec);
    if (ec)
        throw Error(err::DiskIO, "Cannot rename \"" + copy.path().string() + "\": " + ec.message());
    copy.release();
    // The rename changes the folder's entries, not the file, so the folder is synced as well
    // before Complete is reported.
    file::syncPath(destinationFolder, true);
    report(status, SnapshotKind::Restore, SnapshotStatus::Complete);
}

} // namespace esl

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DBServer {

// The database server's settings, read once from "config.json" in the default database
// root (<system folder>/db/) and never changed afterwards. Folder settings use "/" as
// separator and always end with "/". A value of the wrong type is logged, and it and
// every later key keep their defaults; the server still starts.
class Settings {
public:
    static constexpr std::uint64_t MAX_ACTIVE_DBS_LIMIT = 1024;
    static constexpr std::uint64_t MAX_CLIENTS_PER_DB_LIMIT = 30000;

    // The process-wide settings, loaded at the first call (thread-safe).
    static const Settings& inst();

    // Loads the settings with defaultRoot as the default DBRoot, reading
    // defaultRoot + "config.json" when it exists. Logs the start-up text.
    explicit Settings(const std::string& defaultRoot);

    // The start-up text: one line per setting.
    std::string describe() const;

    // Folders of one (normalised) database name; see the members for the roots.
    std::string dbFolder(const std::string& name) const { return DBRoot + name + "/"; }
    std::string logFolder(const std::string& name) const { return DBLogRoot + name + "/"; }
    std::string tempFolder(const std::string& name) const { return DBRoot + "db.temp/" + name + "/"; }
    std::string backupFilePath(const std::string& name) const;
    // BackupFolder, then AllowedBackupFolders.
    std::vector<std::string> backupFolders() const;

    std::string DBRoot;
    std::string DBLogRoot;
    std::string BackupFolder;
    // Further folders (normalised) in which clients may have backups written and from
    // which they may restore; BackupFolder is always one.
    std::vector<std::string> AllowedBackupFolders;
    std::uint16_t ServerPort = 45678;
    bool ForceIP4 = false;
    std::uint64_t MaxActiveDBs = 1024;
    std::uint64_t MaxActiveClientsPerDB = 1024;
    std::uint64_t MaxActiveClients = 4096;
    std::string DBFilesPrefix = "vld";
    std::string DBFileName = "vldb.edb";
    bool ExtraLog = false;
    std::int32_t MaxWaitMaintenanceOpSecs = 33;
    bool EnableEngineLogging = false;
    std::uint32_t ConnectionMaxIdleTime = 600;
    std::uint32_t SuppressCleanupSecs = 21600;
    // An upload lock of another host that was not renewed for this long is taken over:
    // its service is gone. A running upload renews its lock at least every minute while
    // it sends and every few seconds while it waits out a pause; between those, each of
    // its few operator calls is bounded by the service's request timeout (55 s by default).
    std::uint32_t UploadLockTakeoverSecs = 1800;

private:
    void readFile(const std::string& file);
};

// "\" becomes "/", and a "/" is appended to a non-empty text that lacks one.
std::string normaliseFolder(std::string folder);

// The normalised (lower-cased) database name; "" becomes "root.db". Throws DB::DBExc
// "Database name \"<name as given>\" is invalid" for a name that cannot be one folder
// name: one of \ / : * ? | " > <, a control byte, ".", "..", the server's own folders
// "db.backup" and "db.temp", or more than 200 bytes.
std::string checkDBName(const std::string& name);

std::string backupFileName(const std::string& name);
// The file name without a final ".vlbak" (any letter case), or "" when it lacks one.
std::string dbNameFromBackupFile(const std::string& fileName);

// True when the folder (or its nearest existing parent) lies on a network or
// user-space file system, where the engine's file locking cannot be trusted.
bool isNetworkLocation(const std::string& folder);

} // namespace DBServer

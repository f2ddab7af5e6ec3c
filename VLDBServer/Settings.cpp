/*
 * Turns config.json into the server's settings and holds the rules for the folder and database
 * names built from them. The constructor sets the default root, readFile overwrites members key by
 * key, and BackupFolder is settled last because its default depends on the final DBRoot. Paths are
 * made by plain appending, which works because normaliseFolder gives every non-empty folder text a
 * final "/". checkDBName brings the spellings of a database name to one lower-case form before it
 * is used as a folder name.
 */
#include "VLDBServer/Settings.h"

#include "VLDBServer/DBExc.h"
#include "shared/foundation/Json.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <sys/vfs.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace DBServer {

namespace {

// Counted in bytes of the name as the caller gave it, not in characters, so a name in a non-Latin
// script reaches the limit sooner.
constexpr std::size_t MAX_DB_NAME_BYTES = 200;

// Lower-cases with the root locale's rules, so the result never depends on the
// process locale (two processes must agree on which folder a name means).
std::string lowerCase(const std::string& text)
{
    // Under Turkish rules "I" would become a dotless i; the root locale gives "i" everywhere.
    // toUTF8String appends, so out has to start empty.
    std::string out;
    icu::UnicodeString::fromUTF8(text).toLower(icu::Locale::getRoot()).toUTF8String(out);
    return out;
}

// Returns the text as written, not normalised. readFile takes an empty result as "not set".
std::string readFolder(const json::Object& obj, const char* key)
{
    return obj[key].asStringSafe();
}

// Assigns without a hasField test, unlike the other readers, so the member's earlier value does
// not survive the call.
void readBool(const json::Object& obj, const char* key, bool& value)
{
    value = obj[key].asBoolSafe();
}

// Present integer keys must hold a JSON integer (json::Exc otherwise).
template <typename T>
bool readInt(const json::Object& obj, const char* key, T& value)
{
    // The result tells the caller whether the key was present; on false the value is untouched.
    if (!obj.hasField(key))
        return false;
    value = static_cast<T>(obj[key].asInt());
    return true;
}

// A port outside 0..65535 would be cut to another one: it is refused with a log line
// and the default is kept (0 lets the system choose a free port).
void readPort(const json::Object& obj, const char* key, std::uint16_t& value)
{
    // Read into 64 bits so that the range check sees the whole number: cast straight to 16 bits,
    // 70000 would pass as port 4464.
    std::int64_t port = value;
    if (!readInt(obj, key, port))
        return;
    if (port < 0 || port > 65535) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Configuration error: " << key << " " << port << " is not a port number (0 to 65535); "
                             << value << " is used";
        return;
    }
    value = static_cast<std::uint16_t>(port);
}

// A list of folder texts; anything else is logged and names no folder.
std::vector<std::string> readFolders(const json::Object& obj, const char* key)
{
    std::vector<std::string> found;
    if (!obj.hasField(key))
        return found;
    const json::Value folders = obj[key];
    if (!folders.isArray()) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Configuration error: " << key << " must be a list of folders; it is ignored";
        return found;
    }
    for (const json::Value& folder : folders.asArray()) {
        // A bad entry costs only itself; the entries after it are still taken. Empty texts are
        // refused here because normaliseFolder would leave them empty.
        if (folder.isString() && !folder.asString().empty()) {
            found.push_back(normaliseFolder(folder.asString()));
        } else {
            Log::Lock lock(LogPriority::Error);
            lock.logStreamLine() << "Configuration error: " << key << " entry " << folder.dump()
                                 << " is not a folder; it is ignored";
        }
    }
    return found;
}

// Returns true for a present but empty text as well, so a caller can tell it from a missing key.
bool readString(const json::Object& obj, const char* key, std::string& value)
{
    if (!obj.hasField(key))
        return false;
    value = obj[key].asString();
    return true;
}

} // namespace

const Settings& Settings::inst()
{
    // A function-local static is built once, even when several threads make the first call
    // together; the others wait until the file has been read.
    static const Settings settings((Platform::inst().vellomarSystemConfigDir() / "db").string() + "/");
    return settings;
}

// DBLogRoot copies DBRoot, which works because DBRoot is declared first in the class. The path of
// config.json is built before readFile can change DBRoot, so a DBRoot key moves the databases but
// not the configuration file.
Settings::Settings(const std::string& defaultRoot)
    : DBRoot(normaliseFolder(defaultRoot)), DBLogRoot(DBRoot)
{
    // Sets the global switch to the default first, since readFile may return or fail before it
    // reaches ExtraLog.
    g_LogVerbose = ExtraLog;
    readFile(DBRoot + "config.json");
    // Must follow readFile: with DBRoot "/srv/db/" and no BackupFolder key the result is
    // "/srv/db/db.backup/". checkDBName refuses "db.backup", so no database name it accepts can
    // claim that folder.
    if (BackupFolder.empty() || BackupFolder == DBRoot)
        BackupFolder = DBRoot + "db.backup/";
    else
        BackupFolder = normaliseFolder(BackupFolder);
    Log::Lock lock(LogPriority::Info);
    lock.logStreamLine() << "Starting with:" << std::endl << describe();
}

void Settings::readFile(const std::string& file)
{
    std::ifstream in(file);
    // A file that cannot be opened is not an error; the defaults stand and nothing is logged here.
    if (!in)
        return;
    try {
        json::Object obj;
        in >> obj;
        std::string root = readFolder(obj, "DBRoot");
        if (!root.empty()) {
            DBRoot = normaliseFolder(root);
            // The log root follows a moved database root unless DBLogRoot names its own, so this
            // has to come before that key is read.
            DBLogRoot = DBRoot;
            if (isNetworkLocation(DBRoot)) {
                Log::Lock lock(LogPriority::Warning);
                lock.logStreamLine() << "WARNING: Network location specified for base path. Database on remote "
                                        "location is NOT recommended - use at your own risk! Contact customer "
                                        "support if you need help configuring the database server.";
            }
        }
        std::string logRoot = readFolder(obj, "DBLogRoot");
        if (!logRoot.empty())
            DBLogRoot = normaliseFolder(logRoot);
        // Kept as written; the constructor normalises it or puts the default in its place.
        BackupFolder = readFolder(obj, "BackupFolder");
        readPort(obj, "ServerPort", ServerPort);
        readBool(obj, "ForceIP4", ForceIP4);
        // The cap applies only to a configured value. A negative one wraps when cast to unsigned,
        // for example -1 to 2^64-1, and is therefore cut to the limit too.
        if (readInt(obj, "MaxActiveDBs", MaxActiveDBs) && MaxActiveDBs > MAX_ACTIVE_DBS_LIMIT)
            MaxActiveDBs = MAX_ACTIVE_DBS_LIMIT;
        if (readInt(obj, "MaxActiveClientsPerDB", MaxActiveClientsPerDB) && MaxActiveClientsPerDB > MAX_CLIENTS_PER_DB_LIMIT)
            MaxActiveClientsPerDB = MAX_CLIENTS_PER_DB_LIMIT;
        readInt(obj, "MaxActiveClients", MaxActiveClients);
        std::string prefix;
        if (readString(obj, "DBFilesPrefix", prefix)) {
            // Makes the prefix exactly three bytes: "vldb1" becomes "vld", "ab" becomes "ab_", and
            // an empty text becomes "___".
            prefix.resize(std::min<std::size_t>(prefix.size(), 3));
            prefix.resize(3, '_');
            DBFilesPrefix = prefix;
        }
        readString(obj, "DBFileName", DBFileName);
        readBool(obj, "ExtraLog", ExtraLog);
        // Applied at once, so the switch takes effect even if a later key throws.
        g_LogVerbose = ExtraLog;
        readInt(obj, "MaxWaitMaintenanceOpSecs", MaxWaitMaintenanceOpSecs);
        readBool(obj, "EnableEngineLogging", EnableEngineLogging);
        readInt(obj, "ConnectionMaxIdleTime", ConnectionMaxIdleTime);
        readInt(obj, "SuppressCleanupSecs", SuppressCleanupSecs);
        AllowedBackupFolders = readFolders(obj, "AllowedBackupFolders");
        readInt(obj, "UploadLockTakeoverSecs", UploadLockTakeoverSecs);
    } catch (const std::exception& e) {
        // Members assigned before the exception keep their configured values, so the settings can
        // be a mix of file and defaults.
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Configuration initialization error: " << e.what();
    }
}

std::vector<std::string> Settings::backupFolders() const
{
    // BackupFolder comes first. Duplicates are not removed: if AllowedBackupFolders repeats it, it
    // appears twice.
    std::vector<std::string> folders{BackupFolder};
    folders.insert(folders.end(), AllowedBackupFolders.begin(), AllowedBackupFolders.end());
    return folders;
}

std::string Settings::describe() const
{
    std::ostringstream os;
    os << "version: " << Platform::inst().exeVersion() << '\n'
       << "db root folder: \"" << DBRoot << "\"\n"
       << "db log root folder: \"" << DBLogRoot << "\"\n"
       << "db backup folder: \"" << BackupFolder << "\"\n";
    for (const auto& folder : AllowedBackupFolders)
        os << "allowed backup folder: \"" << folder << "\"\n";
    os << "TCP listening port: " << ServerPort << '\n'
       << "maximum connection idle time: " << ConnectionMaxIdleTime << '\n'
       << "maximum active dbs: " << MaxActiveDBs << '\n'
       << "maximum active clients per db: " << MaxActiveClientsPerDB << '\n'
       << "maximum total active clients: " << MaxActiveClients << '\n'
       << "extra logging: " << (g_LogVerbose ? "enabled" : "disabled") << '\n'
       << "maximum wait time maintenance operation: " << MaxWaitMaintenanceOpSecs << '\n'
       << "supress cleanup of files modified in the last " << SuppressCleanupSecs << "s\n"
       << "upload locks taken over after " << UploadLockTakeoverSecs << "s without renewal\n"
       << "db engine event logging: " << (EnableEngineLogging ? "enabled" : "disabled");
    return os.str();
}

// Appends directly, relying on the "/" that ends BackupFolder. The name is used as given, without
// a call to checkDBName.
std::string Settings::backupFilePath(const std::string& name) const
{
    return BackupFolder + backupFileName(name);
}

std::string normaliseFolder(std::string folder)
{
    for (char& c : folder)
        if (c == '\\')
            c = '/';
    // An empty text stays empty; adding "/" would turn "not set" into the file system root.
    // "D:\data" becomes "D:/data/".
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    return folder;
}

std::string checkDBName(const std::string& name)
{
    std::string lower = lowerCase(name);
    if (lower.empty())
        return "root.db";
    // The reserved names are compared in lower case, so "DB.Backup" is refused as well.
    bool valid = name.size() <= MAX_DB_NAME_BYTES && lower != "." && lower != ".." && lower != "db.backup" &&
                 lower != "db.temp";
    // Bytes are taken as unsigned because those of a multi-byte UTF-8 character, 0x80 and up,
    // could be negative as char and be mistaken for control bytes.
    for (unsigned char c : name)
        if (c < 0x20 || std::string_view("\\/:*?|\"<>").find(static_cast<char>(c)) != std::string_view::npos)
            valid = false;
    if (!valid)
        throw DB::DBExc("Database name \"" + name + "\" is invalid");
    return lower;
}

std::string backupFileName(const std::string& name)
{
    return name + ".vlbak";
}

std::string dbNameFromBackupFile(const std::string& fileName)
{
    static const std::string suffix = ".vlbak";
    // Without this test the subtraction below would wrap for a short name, and substr would throw
    // std::out_of_range.
    if (fileName.size() < suffix.size())
        return {};
    std::string tail = fileName.substr(fileName.size() - suffix.size());
    for (char& c : tail)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // Only the copied tail was lower-cased, so the name keeps its case: "Mail.VLBAK" gives "Mail".
    // A file called just ".vlbak" gives "", the same answer as a missing suffix.
    return tail == suffix ? fileName.substr(0, fileName.size() - suffix.size()) : std::string();
}

bool isNetworkLocation(const std::string& folder)
{
    constexpr long NFS = 0x6969;
    constexpr long SMB = 0x517B;
    constexpr long CIFS = static_cast<long>(0xFF534D42);
    constexpr long SMB2 = static_cast<long>(0xFE534D42);
    constexpr long FUSE = 0x65735546;
    std::error_code ec;
    std::filesystem::path probe(folder);
    // The folder may not exist yet, so the walk climbs to the nearest ancestor that does. A path
    // equal to its own parent is the root, where climbing must stop; a relative path with no
    // existing ancestor ends empty.
    while (!probe.empty() && !std::filesystem::exists(probe, ec) && probe != probe.parent_path())
        probe = probe.parent_path();
    struct statfs info {};
    // When the file system cannot be queried the answer is false, so readFile logs no warning.
    if (probe.empty() || statfs(probe.c_str(), &info) != 0)
        return false;
    const long type = static_cast<long>(info.f_type);
    return type == NFS || type == SMB || type == CIFS || type == SMB2 || type == FUSE;
}

} // namespace DBServer

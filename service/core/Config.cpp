/*
 * Loads the service's local settings from a JSON file over built-in defaults, writes them back and
 * answers whether a client address is administrative. Construction reads the shared keys, then the
 * cleanup keys, and last the service's own limits, which are still read when an earlier key fails.
 * Saving merges only the keys of writeFile into the file's current content, so the others survive.
 * The two logging switches are process-wide globals, not members, so reading any configuration
 * changes them for the whole process.
 */
#include "service/core/Config.h"

#include "outside/libVLBackend/BackendConfig.h"
#include "outside/libVLBackend/JsonCfgReader.h"
#include "service/core/ConfigFile.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"
#include "shared/inet/ThreadInet.h"

#include <chrono>
#include <limits>
#include <sstream>
#include <thread>

namespace VLSvc {

namespace {

// The save flag gives no notification, so waitStopped looks at it again after this interval.
constexpr auto SAVE_WAIT_STEP = std::chrono::milliseconds(111);

// Erasing matters as much as setting: when a setting returns to its default, the old value must
// leave the file or the next start would read it again.
void setOrErase(json::Object& obj, const char* key, bool keep, const json::Value& value)
{
    if (keep)
        obj.setAt(key, value);
    else
        obj.erase(key);
}

// A positive integer key of the service's own; anything else keeps the default with a
// log line.
template <typename T>
void readOwnLimit(const json::Object& obj, const char* key, T& value)
{
    if (!obj.hasField(key))
        return;
    const json::Value v = obj[key];
    // The sign is tested before the cast, since a negative number would turn into a huge unsigned
    // one. The upper test stops narrowing: 4294967296 would become 0 in a 32-bit limit, so it is
    // refused and the default stays.
    if (v.isInt() && v.asInt() > 0 && static_cast<std::uint64_t>(v.asInt()) <= std::numeric_limits<T>::max()) {
        value = static_cast<T>(v.asInt());
        return;
    }
    Log::Lock lock(LogPriority::Warning);
    lock.logStreamLine() << "Config: " << key << " must be a positive integer; " << value << " is used"
                         << std::endl;
}

std::vector<AddressRange> defaultAdminPeers()
{
    // Both texts are valid blocks, so the results can be dereferenced unchecked. By default only
    // loopback addresses are administrative.
    return {*AddressRange::parse("127.0.0.0/8"), *AddressRange::parse("::1")};
}

} // namespace

const char* weekDayName(unsigned day)
{
    static constexpr const char* kNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                             "Thursday", "Friday", "Saturday"};
    return day < 7 ? kNames[day] : "?";
}

boost::filesystem::path Config::defaultFilePath()
{
    const Platform& platform = Platform::inst();
    return platform.vellomarSystemConfigDir() / (platform.exeName().stem().string() + ".json");
}

Config::Config() : Config(defaultFilePath()) {}

Config::Config(boost::filesystem::path file) : adminPeers(defaultAdminPeers()), file_(std::move(file))
{
    // Declared outside the try so that the parsed object is still there after readFile throws.
    // When reading the file itself fails it stays empty, and the own keys keep their defaults.
    std::optional<json::Object> obj;
    try {
        obj = configFile::read(file_);
        if (!obj)
            return;
        readFile(*obj);
        readCleanupKeys(*obj);
    } catch (const std::runtime_error& e) {
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << "Failed to read config file! " << e.what() << std::endl;
    }
    // The service's own keys do not depend on the keys above being readable.
    if (obj)
        readOwnKeys(*obj);
}

// Members are listed by hand because the atomics cannot be copied and some state is left out on
// purpose. A new setting must be added here too, or copies silently carry its default.
Config::Config(const Config& other)
    : SvcStateChangeI(),
      ipcPort(other.ipcPort),
      forceIP4(other.forceIP4),
      dbHost(other.dbHost),
      dbPort(other.dbPort),
      dbConnTimeouts(other.dbConnTimeouts),
      disableDiscovery(other.disableDiscovery),
      dbCleanupWeekDay(other.dbCleanupWeekDay),
      dbCleanupHour(other.dbCleanupHour),
      connectionMaxIdleTime(other.connectionMaxIdleTime),
      ldapApplication(other.ldapApplication),
      inetCfg(other.inetCfg),
      emailCfg(other.emailCfg),
      nodeRego(other.nodeRego),
      cfgUpdateMinutes(other.cfgUpdateMinutes.load()),
      maxSimultaneousUploads(other.maxSimultaneousUploads.load()),
      svcRecordSaving(other.svcRecordSaving.load()),
      adminPeers(other.adminPeers),
      inetConnectTimeoutSecs(other.inetConnectTimeoutSecs),
      inetRequestTimeoutSecs(other.inetRequestTimeoutSecs),
      uploadLowSpeedSecs(other.uploadLowSpeedSecs),
      maxClientLogsBytes(other.maxClientLogsBytes),
      file_(other.file_)
{
}

void Config::readFile(const json::Object& obj)
{
    const auto port = static_cast<std::uint16_t>(obj["IpcPort"].asIntSafe());
    // Zero means "use the default" here, as it does for the idle time below.
    ipcPort = port == 0 ? DEF_IPC_PORT : port;
    forceIP4 = obj["IpcForceIP4"].asBoolSafe();
    // A missing host stays empty; the database connection then uses "localhost".
    dbHost = obj["DBHost"].asStringSafe();
    dbPort = obj["DBPort"].asStringSafe();
    if (dbPort.empty())
        dbPort = DEF_DB_PORT;
    dbConnTimeouts = Ipc::Timeouts(obj["DBConnTimeouts"].asObjectSafe());
    disableDiscovery = obj["DisableDiscovery"].asBoolSafe();
    const auto idle = static_cast<std::uint32_t>(obj["ConnectionMaxIdleTime"].asIntSafe());
    connectionMaxIdleTime = idle == 0 ? DEF_IDLE_SECS : idle;

    g_LogVerbose = obj["ExtraLog"].asBoolSafe();
    // The network trace needs both switches; ExtraLogInet alone has no effect.
    Inet::g_curlDbgLog = g_LogVerbose && obj["ExtraLogInet"].asBoolSafe();

    const std::string application = obj["LdapApplication"].asStringSafe();
    // Without this key, an application and overrides applied earlier stay in place. With it, the
    // same address replaces both the primary and the secondary site.
    if (!application.empty()) {
        ldapApplication = application;
        VLBackend::BackendConfig backend(std::make_unique<VLBackend::JsonCfgReader>(obj));
        const std::string url = backend.backendWebUrl();
        srvUrl2Override = url;
        srvUrlOverride = url;
    }
}

void Config::readCleanupKeys(const json::Object& obj)
{
    const auto day = static_cast<std::uint8_t>(obj["DBCleanupWeekDay"].asIntSafe());
    // Days run from 0 to 6; a 7, for example, falls back to 0, Sunday.
    dbCleanupWeekDay = day > 6 ? 0 : day;
    // Presence is tested because 0 is a valid hour, midnight, and must not be taken for a missing
    // key. An hour of 24 falls back to DEF_CLEANUP_HOUR.
    if (obj.hasField("DBCleanupHour")) {
        const auto hour = static_cast<std::uint8_t>(obj["DBCleanupHour"].asInt());
        dbCleanupHour = hour > 23 ? DEF_CLEANUP_HOUR : hour;
    }
}

void Config::readOwnKeys(const json::Object& obj)
{
    readOwnLimit(obj, "InetConnectTimeoutSecs", inetConnectTimeoutSecs);
    readOwnLimit(obj, "InetRequestTimeoutSecs", inetRequestTimeoutSecs);
    readOwnLimit(obj, "UploadLowSpeedSecs", uploadLowSpeedSecs);
    readOwnLimit(obj, "MaxClientLogsBytes", maxClientLogsBytes);

    if (!obj.hasField("AdminPeers"))
        return;
    const json::Value peers = obj["AdminPeers"];
    if (!peers.isArray()) {
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << "Config: AdminPeers must be a list of addresses; the default is used" << std::endl;
        return;
    }
    // The list replaces the default as a whole. Loopback is not added to it, so an empty list, or
    // one with only unusable entries, leaves no administrative peer at all.
    std::vector<AddressRange> ranges;
    for (const json::Value& entry : peers.asArray()) {
        std::optional<AddressRange> range;
        // An entry that is not a string leaves range empty and so gets the same warning as an
        // unreadable address.
        if (entry.isString())
            range = AddressRange::parse(entry.asString());
        if (range) {
            ranges.push_back(*range);
        } else {
            Log::Lock lock(LogPriority::Warning);
            lock.logStreamLine() << "Config: AdminPeers entry " << entry.dump()
                                 << " is not an address or address block; ignored" << std::endl;
        }
    }
    adminPeers = std::move(ranges);
}

void Config::writeFile(json::Object& obj) const
{
    setOrErase(obj, "IpcPort", ipcPort != DEF_IPC_PORT, ipcPort);
    // Switches are written only when on, as the constant true; when off, the key is removed.
    setOrErase(obj, "IpcForceIP4", forceIP4, true);
    // An empty host counts as the default too, because readFile leaves it empty when the key is
    // missing.
    setOrErase(obj, "DBHost", !dbHost.empty() && dbHost != DEF_DB_HOST, dbHost);
    setOrErase(obj, "DBPort", dbPort != DEF_DB_PORT, dbPort);
    const json::Object timeouts = dbConnTimeouts.serialize();
    setOrErase(obj, "DBConnTimeouts", !timeouts.empty(), timeouts);
    setOrErase(obj, "DisableDiscovery", disableDiscovery, true);
    setOrErase(obj, "ConnectionMaxIdleTime", connectionMaxIdleTime != DEF_IDLE_SECS, connectionMaxIdleTime);
    setOrErase(obj, "ExtraLog", g_LogVerbose, true);
    setOrErase(obj, "ExtraLogInet", Inet::g_curlDbgLog, true);
    setOrErase(obj, "LdapApplication", !ldapApplication.empty(), ldapApplication);
}

void Config::saveFile() const
{
    try {
        // Starting from the current content keeps keys that writeFile does not know, such as
        // AdminPeers. A missing file starts as an empty object; an unreadable one throws before
        // the write, so it is not overwritten.
        json::Object obj = configFile::read(file_).value_or(json::Object());
        writeFile(obj);
        configFile::write(file_, obj);
    } catch (const std::runtime_error& e) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Failed to save config file! " << e.what() << std::endl;
    }
}

std::string Config::print() const
{
    std::ostringstream os;
    os << "Version: " << Platform::inst().exeVersion() << '\n'
       << "Accept Port: " << ipcPort << '\n'
       << "IP4 is " << (forceIP4 ? "forced" : "not forced") << '\n'
       << "DB Host: " << dbHost << '\n'
       << "DB Port: " << dbPort << '\n'
       << "Maximum connection idle time: " << connectionMaxIdleTime << '\n'
       << "Discovery is " << (disableDiscovery ? "disabled" : "enabled") << '\n'
       << "Tracing " << (g_LogVerbose ? "enabled" : "disabled") << '\n';
    if (g_LogVerbose)
        os << "CURL trace " << (Inet::g_curlDbgLog ? "enabled" : "disabled") << '\n';
    // The hour is an 8-bit type, which a stream would print as a character; the conversion makes
    // it a number.
    os << "Cleanup check every " << weekDayName(dbCleanupWeekDay) << ' ' << unsigned(dbCleanupHour)
       << " o'clock\n";
    return os.str();
}

void Config::waitStopped()
{
    while (svcRecordSaving.load())
        std::this_thread::sleep_for(SAVE_WAIT_STEP);
}

bool Config::isAdminPeer(const std::string& address) const
{
    // One matching range is enough. An address that does not parse matches none and is refused.
    for (const AddressRange& range : adminPeers)
        if (range.contains(address))
            return true;
    return false;
}

} // namespace VLSvc

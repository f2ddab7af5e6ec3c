#pragma once

#include "service/core/AddressRange.h"
#include "service/core/SvcStateChangeI.h"
#include "shared/foundation/Json.h"
#include "shared/inet/InetCfg.h"
#include "shared/ipc/Timeouts.h"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VLSvc {

class DBProxies;

// The service's configuration: the local settings of VLService.json (in the system
// configuration folder) and the settings the operator's server keeps in the service
// record. A new one is built at every start and restart; the file is read only then.
//
// Besides the keys readFile handles, the file may hold keys read only at construction
// and never written back (nor taken from pushed settings): the database cleanup time
// and the service's own limits (AdminPeers, InetConnectTimeoutSecs,
// InetRequestTimeoutSecs, UploadLowSpeedSecs, MaxClientLogsBytes).
class Config : public SvcStateChangeI {
public:
    static constexpr std::uint16_t DEF_IPC_PORT = 45677;
    static constexpr const char* DEF_DB_HOST = "localhost";
    static constexpr const char* DEF_DB_PORT = "45678";
    static constexpr std::uint32_t DEF_IDLE_SECS = 600;
    static constexpr std::uint8_t DEF_CLEANUP_HOUR = 1;
    static constexpr std::uint32_t DEF_CFG_UPDATE_MINUTES = 720;
    static constexpr std::uint32_t DEF_MAX_UPLOADS = 2;
    static constexpr std::uint32_t DEF_INET_CONNECT_SECS = 15;
    static constexpr std::uint32_t DEF_INET_REQUEST_SECS = 55;
    static constexpr std::uint32_t DEF_UPLOAD_LOW_SPEED_SECS = 60;
    static constexpr std::uint64_t DEF_MAX_CLIENT_LOGS_BYTES = 64ull << 20;
    static constexpr const char* APP_VERSION = "VLService 6.6.3";

    // Node entry of the service record: the upload node this service is enrolled as.
    struct NodeRego {
        std::int64_t nodeId = 0;  // 0: none
        std::int64_t keyId = 0;   // 0: none
        std::string key;          // the node key as PEM text (in memory never scrambled)

        bool enrolled() const { return nodeId != 0 && keyId != 0 && !key.empty(); }
        bool operator==(const NodeRego&) const = default;
    };

    // Key of the service record in the configuration database.
    static constexpr const char* SVC_RECORD_KEY = "#vlsvc_cfg";

    // Defaults, then the program's file (<system folder>/<program>.json).
    Config();
    // Defaults, then the given file. Never throws for file problems: a missing file
    // keeps the defaults silently, unreadable content is logged (what was read before
    // the fault stays).
    explicit Config(boost::filesystem::path file);
    // Copies every setting except the two server address overrides and a pending load.
    Config(const Config& other);
    Config& operator=(const Config&) = delete;

    static boost::filesystem::path defaultFilePath();
    const boost::filesystem::path& filePath() const { return file_; }

    // Applies the keys IpcPort ... LdapApplication (also used for pushed settings).
    // Throws std::runtime_error (json::Exc) on a value of the wrong kind; keys before
    // it stay applied.
    void readFile(const json::Object& obj);
    // Writes those keys into obj: non-default values set, default values removed; other
    // keys are left alone.
    void writeFile(json::Object& obj) const;
    // Rewrites the file atomically with writeFile applied to its current content;
    // failures are logged, the file is then left as it was.
    void saveFile() const;
    // The start-up print, one line per setting.
    std::string print() const;

    const char* name() const override { return "Config"; }
    // Waits while a service-record save is in progress.
    void waitStopped() override;

    // --- The service record ------------------------------------------------------

    // The record as stored: the internet and e-mail settings with their passwords
    // protected, the node entry when enrolled ("key_data" protected), and the two counts
    // as differences from their defaults modulo 2^32 (left out when default).
    json::Object serializeSvcRecord() const;
    // Takes the settings of a loaded record (empty: none stored); the server address
    // overrides replace the addresses. Members of the wrong type and secrets that no
    // longer decrypt are logged and count as missing.
    void applySvcRecord(const json::Object& record);
    // The "Config:" print after a record was loaded.
    std::string svcRecordPrint() const;
    // The settings for the GetSvcCfg command: the real counts, the non-default file keys,
    // "inet" and "email" when not empty, and when enrolled "rego" (the administration
    // tool: node entry with the key scrambled) or "node_id" (anyone else). Passwords are
    // write-only: in their place "inet" and "email" carry PROXY_PASSWORD_SET and
    // SMTP_PASS_SET (true when one is stored).
    json::Object getUiSettings(bool adminTool) const;
    static constexpr const char* PROXY_PASSWORD_SET = "ProxyPasswordSet";
    static constexpr const char* SMTP_PASS_SET = "SmtpPassSet";
    bool isEnrolled() const { return nodeRego.enrolled(); }
    // A node entry from "node_id", "key_id" and "key_data" (protected, scrambled or
    // plain PEM); members of the wrong type are logged and count as missing.
    static NodeRego readNodeRego(const json::Object& obj);

    class SvcCfgProc;
    class SetSvcCfgProc;

    // Starts loading the record from the configuration database. Clears the primary
    // server address, which a loaded record always sets again.
    void requestSvcRecord(DBProxies& proxies);
    // Waits for the load, retrying every second while the database cannot be reached
    // (one warning per try), until it is loaded (true, after the "Config:" print) or
    // the abort test says so (false).
    bool waitSvcRecord(DBProxies& proxies, const std::function<bool()>& abort);

    // Applies the settings the operator's server pushed ("reconfig"); appends what
    // changed to changes. Server addresses and the enrolment change only in the record
    // (through pending, a copy made when needed) and need a restart: true. The counts
    // change at once; "enable_logging" switches verbose logging and saves the file.
    // Throws json::Exc for a member of the wrong type, after the members before it.
    bool applyServerSettings(const json::Object& reconfig, std::string& changes, DBProxies& proxies,
                             std::unique_ptr<Config> pending);
    // Stores a new enrolment together with the server's settings.
    void applyRegistration(std::string& changes, const NodeRego& node, DBProxies& proxies,
                           const json::Object& reconfig);
    // Applies a SetSvcCfg object: the record and the file are saved for the restart
    // that follows. Throws json::Exc without integer counts (nothing saved then). An
    // empty password keeps the stored one, unless the object's flag (PROXY_PASSWORD_SET,
    // SMTP_PASS_SET) is false: that clears it.
    void applyUiSettings(const json::Object& settings, DBProxies& proxies, bool adminTool);
    // The settings that decide where data goes and that a SetSvcCfg object would change:
    // "operator addresses", "proxy", "SMTP" (empty when it leaves all three alone). Only
    // an administrative peer may change them.
    std::vector<std::string> guardedUiChanges(const json::Object& settings) const;

    // Client addresses allowed to use administration commands.
    bool isAdminPeer(const std::string& address) const;

    // Local file settings.
    std::uint16_t ipcPort = DEF_IPC_PORT;
    bool forceIP4 = false;
    std::string dbHost = DEF_DB_HOST;
    std::string dbPort = DEF_DB_PORT;
    Ipc::Timeouts dbConnTimeouts;
    bool disableDiscovery = false;
    std::string srvUrlOverride;   // from LdapApplication; replaces the primary site
    std::string srvUrl2Override;  // from LdapApplication; replaces the secondary site
    std::uint8_t dbCleanupWeekDay = 0;  // 0 = Sunday
    std::uint8_t dbCleanupHour = DEF_CLEANUP_HOUR;
    std::uint32_t connectionMaxIdleTime = DEF_IDLE_SECS;
    std::string ldapApplication;

    // Settings of the service record.
    Inet::InetCfg inetCfg{APP_VERSION};
    Inet::EmailCfg emailCfg;
    NodeRego nodeRego;
    std::atomic<std::uint32_t> cfgUpdateMinutes{DEF_CFG_UPDATE_MINUTES};
    std::atomic<std::uint32_t> maxSimultaneousUploads{DEF_MAX_UPLOADS};
    std::atomic<bool> svcRecordSaving{false};

    // The service's own limits.
    std::vector<AddressRange> adminPeers;
    std::uint32_t inetConnectTimeoutSecs = DEF_INET_CONNECT_SECS;
    std::uint32_t inetRequestTimeoutSecs = DEF_INET_REQUEST_SECS;
    std::uint32_t uploadLowSpeedSecs = DEF_UPLOAD_LOW_SPEED_SECS;
    std::uint64_t maxClientLogsBytes = DEF_MAX_CLIENT_LOGS_BYTES;

private:
    // The internet and e-mail settings a SetSvcCfg object gives, passwords kept as
    // applyUiSettings keeps them.
    Inet::InetCfg uiInetCfg(const json::Object& settings) const;
    Inet::EmailCfg uiEmailCfg(const json::Object& settings) const;
    void readCleanupKeys(const json::Object& obj);
    // Sends this configuration's record; the live one's save flag is set meanwhile.
    void saveSvcRecord(Config& live, DBProxies& proxies) const;

    std::shared_ptr<SvcCfgProc> pendingLoad_;
    void readOwnKeys(const json::Object& obj);

    boost::filesystem::path file_;
};

// The name of a cleanup week day (0 = "Sunday" ... 6 = "Saturday").
const char* weekDayName(unsigned day);

} // namespace VLSvc

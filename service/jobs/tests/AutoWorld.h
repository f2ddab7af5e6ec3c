#pragma once
// Captured mailings in a real database server, for the tests of the service's automatic
// processing and delayed submission: a service configuration pointing at the server and
// at the operator simulator's SMTP sink, the database connection cache, and helpers that
// store a captured mailing (its pages and its record) and read records back. Every wait
// is bounded.

#include "outside/libVLDB/PackInfo.h"
#include "service/core/Config.h"
#include "service/core/DBProxies.h"
#include "servicelib/cfg/DelayInfo.h"
#include "tests/support/TempDir.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tools/vlopsim/OpSim.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CVLJob;

namespace autotest {

using namespace std::chrono_literals;

// What the preset of a stored mailing asks for.
struct PresetFlags {
    std::uint32_t processMode = 0;
    std::uint32_t processModeClient = 0;
    Cfg::DelayInfo delay{};
    std::vector<std::string> attachments{};
};

// Shape of a stored mailing.
struct Captured {
    std::size_t letters = 2;
    std::size_t pagesPerLetter = 1;
    PresetFlags preset{};
    std::string skipPage{};        // a page whose data is not stored
    std::string owner = "u=ann";
    std::int32_t status = 100;
    std::string folder = "new";
    std::int64_t timeStamp = 0;    // 0: as the library stamps it
    std::string id{};              // empty: the library's fresh id
    std::string title = "Letters";
};

// Polls until done() holds (true) or the limit passes (false).
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s);

class AutoWorld {
public:
    AutoWorld();
    ~AutoWorld();
    AutoWorld(const AutoWorld&) = delete;
    AutoWorld& operator=(const AutoWorld&) = delete;

    // Stores the pages and the record of a captured mailing; its id.
    std::string store(const std::string& db, const Captured& captured);
    // The stored record, or nothing.
    std::optional<Ipc::PackInfo> record(const std::string& db, const std::string& id);
    // The stored mailing (no use record taken).
    std::shared_ptr<CVLJob> mailing(const std::string& db, const std::string& id);
    // The records of a folder.
    std::vector<Ipc::PackInfo> folder(const std::string& db, const std::string& name);
    // Takes a processing lock on the mailing as another program on another host would.
    void lockElsewhere(const std::string& db, const std::string& id);
    // A configuration part ("app/u=ann", JSON text).
    void seedCfg(const std::string& key, const std::string& value);
    // The service record a service started against this server reads: the simulator's
    // site and the mail server given (the sink when empty).
    void seedSvcRecord(const std::string& smtpServer = {});

    // The database server as host:port.
    std::string address() const { return "127.0.0.1:" + server.port(); }
    // The bodies of the mails the sink accepted.
    std::vector<std::string> mails() const;
    std::size_t mailsWith(const std::string& text) const;
    // The test's log, and the number of lines holding the text.
    static std::string log();
    static std::size_t logged(const std::string& text);

    testdb::ScratchDBServer server;
    testfs::TempDir dir;
    vlopsim::OpSim sim;
    VLSvc::Config cfg;
    VLSvc::DBProxies proxies;
};

} // namespace autotest

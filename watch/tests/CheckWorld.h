#pragma once
// What the status check tests run against: VLService in its test mode, seeded with the
// account, its units and users, its configuration database on one VLDBServer, and the
// users' mailings on another one that their App parts name, so that either server can
// fail alone.

#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/TempDir.h"
#include "tests/support/capture/ServiceProcess.h"
#include "tests/support/dbserver/DBServerProcess.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace watchtest {

inline constexpr std::int64_t kHour = 3600;
inline constexpr std::int64_t kYear = 365 * 24 * kHour;

inline const std::string kAnn = "u=ann/o=sales/a=acme";   // alarms after 2 and 3 hours
inline const std::string kZed = "u=zed/o=zero/a=acme";    // alarms of 0 hours
inline const std::string kOld = "u=old/o=huge/a=acme";    // alarms of a billion hours
inline const std::string kNewbie = "u=newbie/o=sales/a=acme"; // its marker only inherited
inline const std::string kBob = "u=bob/o=sales/a=acme";   // no node; owns mailings in ann's database

// The node of this process's user (database "me"), found by prefix when no id is given.
std::string ownNode();

// One stored mailing, its stamps given as ages in seconds.
struct Mailing {
    std::string owner;
    std::string folder;
    long status;
    std::int64_t submitAge = 0;
    std::int64_t receivedAge = 0;
};

class World {
public:
    World();
    ~World();
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    std::uint16_t svcPort() const { return svc_->port(); }
    const std::string& mailDbPort() const { return mailDbPort_; }

    // Stores the mailings in the database; their ids, in order.
    std::vector<std::string> store(const std::string& db, const std::vector<Mailing>& mailings);
    // Stores the mailings again under the given ids.
    void restore(const std::string& db, const std::vector<std::string>& ids, const std::vector<Mailing>& mailings);

    void killMailDb();
    // On the port it had.
    void restartMailDb();
    void killService();
    void startService();
    // The service takes connections (the kernel does) and never answers.
    bool freezeService();

private:
    testfs::TempDir cfgData_;
    testfs::TempDir mailData_;
    std::optional<testdb::DBServerProcess> cfgDb_;
    std::optional<testdb::DBServerProcess> mailDb_;
    std::string mailDbPort_;
    std::optional<capturetest::ServiceProcess> svc_;
    bool stopped_ = false;
};

// The VLWatch program, in folders of its own, with a client file that names the service.
class WatchProgram {
public:
    WatchProgram(std::uint16_t svcPort, std::vector<std::string> args,
                 std::map<std::string, std::optional<std::string>> env = {});

    std::filesystem::path logFile() const;
    // How often the log holds the text.
    std::size_t count(const std::string& text) const;
    // Sets the shutdown event; the program's exit code.
    int stop();

private:
    testfs::TempDir home_;
    std::optional<testchild::ChildRun> run_;
};

} // namespace watchtest

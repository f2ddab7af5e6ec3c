#pragma once
// The service in this process, against a real database server: VLSvc on a thread of its
// own, its configuration file in a temporary folder, its command server on a loopback
// port picked free first, discovery off unless a test turns it on (then only on
// 127.0.0.1 and a free port). Every wait is bounded.

#include "service/core/Svc.h"
#include "shared/foundation/Json.h"
#include "service/core/tests/OwnLog.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/net/LoopbackPorts.h"
#include "tests/support/svcstub/TestWait.h"
#include "shared/ipc/SvcProxy.h"
#include "tests/support/TempDir.h"
#include "tools/vldemo/SvcCall.h"

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>
#include <atomic>

namespace svctest {

// Service options for tests: the file, and discovery bound to 127.0.0.1 on a free port
// for IPv4 and to the loopback interface for IPv6, so nothing leaves the machine.
VLSvc::Svc::Options testOptions(const boost::filesystem::path& configFile);

// Writes VLService.json with the database server, the command port, DisableDiscovery
// true, and extra members (JSON text starting with a comma, or empty).
void writeSvcConfig(const boost::filesystem::path& file, const std::string& dbPort, std::uint16_t ipcPort,
                    const std::string& extra = "");

// A proxy to the service's command port on 127.0.0.1.
std::unique_ptr<Ipc::SvcProxy> svcProxy(std::uint16_t port);

// The service: initSvc on the constructing thread, then svcMain on a thread of its own.
class RunningSvc {
public:
    explicit RunningSvc(std::unique_ptr<VLSvc::Svc> svc);
    // Asks for a stop when still running, then waits for the thread.
    ~RunningSvc();
    RunningSvc(const RunningSvc&) = delete;
    RunningSvc& operator=(const RunningSvc&) = delete;

    VLSvc::Svc& svc() { return *svc_; }
    // Waits until a connection to the port is accepted.
    bool waitListening(std::uint16_t port) const;
    // Waits until the port accepts connections and the command server runs commands
    // at once (after a restart: the new pass has started).
    bool waitServing(std::uint16_t port);
    // Waits for svcMain to return; false at the bound.
    bool waitEnded();
    bool initFailed() const { return initFailed_; }

private:
    std::unique_ptr<VLSvc::Svc> svc_;
    std::thread thread_;
    std::atomic<bool> ended_{false};
    std::atomic<bool> initFailed_{false};
};

// A test with a database server of its own, the service's file in a temporary folder and
// its command port picked free; the log is the test's own.
class SvcTest : public testing::Test, private OwnLog {
protected:
    // Writes the service's file (extra: more members, starting with a comma).
    boost::filesystem::path configFile(const std::string& extra = "") { return configFile(db_.port(), extra); }
    boost::filesystem::path configFile(const std::string& dbPort, const std::string& extra);
    // Runs the service (a VLSvc::Svc with the test options by default) and waits until
    // its command port accepts connections.
    std::unique_ptr<RunningSvc> startSvc(std::unique_ptr<VLSvc::Svc> svc);
    std::unique_ptr<RunningSvc> startSvc(const std::string& extra = "");
    // Stores the service record in the configuration database before the service starts.
    void seedRecord(const json::Object& record);
    // Waits until the log holds the text count times.
    bool waitLogged(const std::string& text, std::size_t times = 1);

    testdb::ScratchDBServer db_;
    testfs::TempDir dir_;
    std::uint16_t port_ = testnet::freeTcpPort();
    vltest::LogTail log_;
};

// Counts the non-overlapping occurrences of part in text.
std::size_t count(const std::string& text, const std::string& part);
// True when the parts appear in text in this order.
bool inOrder(const std::string& text, const std::vector<std::string>& parts);

} // namespace svctest

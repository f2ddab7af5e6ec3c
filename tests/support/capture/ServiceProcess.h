#pragma once

#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/TempDir.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace capturetest {

// Where the service program and its command-line client were built.
struct ServicePrograms {
    std::string service; // VLService
    std::string vldemo;
};

// The real service program in its console test mode on a free loopback port, its
// configuration database on the given database server, pointed at the operator's two
// site addresses (by default closed loopback ones: it never reaches out) and seeded with
// a fixture through `vldemo seed-cfg`: enrolled when the fixture says so, and the
// fixture's nodes stored by the service's own set commands. Reads VL_PROGRAMDATA (its
// settings file and machine key live there). SIGTERM and a bounded wait at the end.
class ServiceProcess {
public:
    // Nothing listens on the discard port of loopback: calls to the operator fail at once.
    static constexpr const char* CLOSED_SITE = "http://127.0.0.1:9/";

    ServiceProcess(const ServicePrograms& programs, const std::string& dbPort, const std::string& fixture,
                   const std::string& primarySite = CLOSED_SITE, const std::string& secondarySite = CLOSED_SITE);
    ~ServiceProcess();
    ServiceProcess(const ServiceProcess&) = delete;
    ServiceProcess& operator=(const ServiceProcess&) = delete;

    std::uint16_t port() const { return port_; }
    pid_t pid() const { return run_->pid(); }
    // Everything the service printed (its log goes to standard error in test mode).
    std::string output() const;

private:
    void runVldemo(const std::vector<std::string>& words) const;

    ServicePrograms programs_;
    testfs::TempDir dir_;
    std::filesystem::path settingsFile_;
    std::uint16_t port_ = 0;
    std::optional<testchild::ChildRun> run_;
};

} // namespace capturetest

/*
 * Starts the service program for a test and brings it to a configured state. The constructor
 * writes the settings file and the fixture, launches the service, polls its port until it accepts
 * connections, and only then runs the command-line client twice against that port. The settings
 * file sits at a fixed path under VL_PROGRAMDATA, so two instances with the same value share it.
 * Each failed step throws.
 */
#include "tests/support/capture/ServiceProcess.h"

#include "tests/support/net/LoopbackPorts.h"
#include "tests/support/svcstub/TestWait.h"

#include <csignal>
#include <fstream>
#include <stdexcept>

namespace capturetest {
namespace {

namespace fs = std::filesystem;

fs::path systemFolder()
{
    const char* programData = ::getenv("VL_PROGRAMDATA");
    if (!programData)
        throw std::runtime_error("VL_PROGRAMDATA is not set");
    return fs::path(programData) / "Vellomar";
}

} // namespace

ServiceProcess::ServiceProcess(const ServicePrograms& programs, const std::string& dbPort, const std::string& fixture,
                               const std::string& primarySite, const std::string& secondarySite)
    : programs_(programs), settingsFile_(systemFolder() / "VLService.json"), port_(testnet::freeTcpPort())
{
    fs::create_directories(settingsFile_.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // service starts. DBPort is written as a string and IpcPort as a number:
    // {"DBPort":"5000","IpcPort":6000}.
    std::ofstream(settingsFile_) << R"({"DBHost":"127.0.0.1","DBPort":")" << dbPort << R"(","IpcPort":)" << port_
                                 << R"(,"DisableDiscovery":true})";
    std::ofstream(dir_.path() / "fixture.json") << fixture;
    run_.emplace(std::vector<std::string>{programs_.service, "-test"},
                 std::map<std::string, std::optional<std::string>>{}, dir_.path());
    if (!vltest::eventually([this] { return testnet::accepts(port_); }))
        throw std::runtime_error("the service does not listen: " + output());
    // The site addresses are set before the fixture is seeded, so the seeding meets a service that
    // already has them.
    runVldemo({"set-operator", primarySite, secondarySite});
    runVldemo({"seed-cfg", (dir_.path() / "fixture.json").string()});
}

ServiceProcess::~ServiceProcess()
{
    run_->kill(SIGTERM);
    run_->wait(std::chrono::seconds(30));
    std::error_code ignored;
    fs::remove(settingsFile_, ignored);
}

std::string ServiceProcess::output() const { return run_ ? run_->out() + run_->err() : std::string(); }

// Runs one client command to its end; a non-zero result throws with its output. words must not be
// empty, since its first element names the command in that message.
void ServiceProcess::runVldemo(const std::vector<std::string>& words) const
{
    std::vector<std::string> argv{programs_.vldemo, "--port", std::to_string(port_)};
    argv.insert(argv.end(), words.begin(), words.end());
    testchild::ChildRun vldemo(argv, {}, dir_.path());
    if (vldemo.wait(std::chrono::seconds(60)) != 0)
        throw std::runtime_error("vldemo " + words.front() + " failed: " + vldemo.out() + vldemo.err());
}

} // namespace capturetest

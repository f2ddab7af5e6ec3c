#pragma once
// The service program as a process of its own, in its console test mode. It reads its
// settings from the system folder of the same program data as the test, whose machine key
// protects the service record's secrets; the settings file goes again with this object.

#include "service/core/tests/SvcHarness.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace svctest {

class SvcProgram {
public:
    // program: the VLService binary; dbPort: the database server; port: the command port;
    // extra: more members of the settings file, as JSON text starting with a comma.
    SvcProgram(const std::string& program, const std::string& dbPort, std::uint16_t port, const std::string& extra = "")
        : port_(port)
    {
        const char* programData = std::getenv("VL_PROGRAMDATA");
        if (!programData)
            throw std::runtime_error("VL_PROGRAMDATA is not set");
        const std::filesystem::path systemFolder = std::filesystem::path(programData) / "Vellomar";
        std::filesystem::create_directories(systemFolder);
        settings_ = systemFolder / "VLService.json";
        writeSvcConfig(boost::filesystem::path(settings_.string()), dbPort, port, extra);
        child_.emplace(std::vector<std::string>{program, "-test"}, std::map<std::string, std::optional<std::string>>{},
                       work_.path());
    }
    ~SvcProgram() { std::filesystem::remove(settings_); }
    SvcProgram(const SvcProgram&) = delete;
    SvcProgram& operator=(const SvcProgram&) = delete;

    testchild::ChildRun& child() { return *child_; }

    // True once the command port takes a connection.
    bool accepts() const { return testnet::accepts(port_); }

    // Ends the program with SIGTERM; its exit code.
    int stop()
    {
        child_->kill(SIGTERM);
        return child_->wait();
    }

private:
    std::uint16_t port_;
    std::filesystem::path settings_;
    testfs::TempDir work_;
    std::optional<testchild::ChildRun> child_;
};

} // namespace svctest

#pragma once

#include "platform/service/SystemdUnit.h"

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace platform {

// A service manager operation failed; code() is the errno of a failed system call or
// the exit status of a failed systemctl.
class ServiceManagerError : public std::runtime_error {
public:
    ServiceManagerError(const std::string& what, int code) : std::runtime_error(what), code_(code) {}
    int code() const noexcept { return code_; }

private:
    int code_;
};

// The service control manager of this system: systemd, reached through unit files in
// its unit folder and the systemctl program (both started without a shell).
//
// Overrides, for tests and unusual hosts: $VL_SYSTEMCTL names the systemctl program,
// $VL_SYSTEMD_UNIT_DIR the unit folder (default /etc/systemd/system), $VL_USERADD the
// program that creates a system user (default useradd).
class ServiceManager {
public:
    struct Status {
        systemd::UnitState state = systemd::UnitState::Other;
        // How long the service manager gives the service to stop (TimeoutStopUSec).
        uint32_t stopWaitHintMs = 0;
    };

    // Opens the manager: the unit folder must be a folder. Throws ServiceManagerError.
    ServiceManager();

    // Throws ServiceManagerError(ENOENT) when the service has no unit file.
    void open(const std::string& serviceName) const;
    bool isInstalled(const std::string& serviceName) const;

    // Writes the unit file (atomically, never over an existing one), reloads the
    // manager and enables the unit; on a failure nothing stays installed.
    void install(const systemd::UnitSpec& spec) const;
    // Disables the unit, removes its file and reloads the manager. A running service
    // keeps running until it is stopped.
    void uninstall(const std::string& serviceName) const;
    // Ask for a start or a stop and return at once (systemctl --no-block).
    void start(const std::string& serviceName) const;
    void stop(const std::string& serviceName) const;
    Status query(const std::string& serviceName) const;

    // Creates an unprivileged system user (no home, no login shell) unless it exists.
    void ensureSystemUser(const std::string& account) const;
    static bool userExists(const std::string& account);

    std::string unitPath(const std::string& serviceName) const;

private:
    // Runs systemctl with the arguments; throws on a failed start or a non-zero exit.
    std::string systemctl(std::initializer_list<std::string> args) const;

    std::string systemctl_;
    std::string unitDir_;
    std::string useradd_;
};

} // namespace platform

#pragma once
// Helpers of the internet client tests: the simulator, a proxy, threads with their own
// handle, and the check that the log holds no secret.

#include "shared/inet/InetCfg.h"
#include "tools/vlopsim/OpSim.h"

#include <boost/filesystem/path.hpp>

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

namespace inettest {

// Secrets the tests put into settings and bodies; the log must never show them.
inline const std::string kProxyUser = "proxyuser";
inline const std::string kProxyPass = "proxyS3cret";
inline const std::string kSmtpPass = "smtpS3cret";
inline const std::string kToken = "tok3nValue";
inline const std::string kKeyData = "k3yDataValue";

// Runs fn on a new thread (so it gets a fresh handle), releases that handle and joins.
// An exception of fn is rethrown here.
void onThread(const std::function<void()>& fn);

// Settings that reach the simulator directly (no proxy).
Inet::InetCfg directCfg(const std::string& baseUrl);

// A tinyproxy on a free loopback port that asks for Basic credentials kProxyUser /
// kProxyPass. Ended by pid when destroyed.
class TinyProxy {
public:
    TinyProxy();
    ~TinyProxy();
    TinyProxy(const TinyProxy&) = delete;
    TinyProxy& operator=(const TinyProxy&) = delete;
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

private:
    std::string dir_;
    unsigned short port_ = 0;
    pid_t pid_ = -1;
};

// Makes a test CA (once per folder).
vlopsim::TlsFiles testCa(const std::string& name);

} // namespace inettest

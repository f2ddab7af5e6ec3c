#pragma once

#include "shared/inet/InetCfg.h"
#include "shared/inet/InetExc.h"

#include <curl/curl.h>

#include <array>
#include <cstddef>
#include <optional>
#include <string>

namespace Inet {

// Turns on the trace of libcurl's traffic (written only while g_LogVerbose is set too).
// Set at start-up, read without a lock.
extern bool g_curlDbgLog;

// What a thread's handle is set up for. A mode counts as set up when web or email is set.
struct InitMode {
    bool web = false;    // requests to the operator's server
    bool email = false;  // SMTP: no proxy and no shared connection cache
    bool force = false;  // build the handle again even when the mode is unchanged

    bool isSetUp() const { return web || email; }
};

// Environment variable naming a CA file (PEM) that every handle trusts instead of the
// system's store; peer and host verification stay on either way.
inline constexpr const char* kCaInfoEnv = "VL_INET_CAINFO";
// Bounds that keep a silent server from blocking a thread for ever: connecting may take
// 30 s, and a transfer slower than 1 byte/s for 60 s fails like any transfer error.
inline constexpr long kConnectTimeoutSecs = 30;
inline constexpr long kLowSpeedLimitBytes = 1;
inline constexpr long kLowSpeedTimeSecs = 60;

// The calling thread's libcurl handle. Every thread that talks to the operator's server
// or sends e-mail gets one through inst() and configures it with init() before its
// first request. All handles share one libcurl share object (DNS, connections, TLS
// sessions), except handles in e-mail mode.
//
// A handle belongs to its thread and is never locked. Instances are owned by a
// process-wide list: a thread that ends without threadShutdown() leaves its instance
// there until shutdown().
class ThreadInet {
public:
    ThreadInet(const ThreadInet&) = delete;
    ThreadInet& operator=(const ThreadInet&) = delete;
    ~ThreadInet();

    // The calling thread's instance, created on its first call; the first call of the
    // process sets libcurl up. Throws Inet::Exc when that set-up fails.
    static ThreadInet& inst();

    // Sets the handle up for the mode and returns the mode it had before. A handle that
    // is already set up with the same web flag and the same settings is left as it is
    // unless force is set; changed settings (a new proxy, say) build it anew, so a
    // long-lived thread follows them. Throws Inet::Exc when libcurl refuses an option.
    InitMode init(const InetCfg& cfg, InitMode mode);

    // Percent-encodes every byte but ASCII letters, digits and "-._~".
    std::string urlEncode(const std::string& text) const { return urlEncodeC(text.data(), text.size()); }
    std::string urlEncodeC(const char* data, std::size_t size) const;

    // --- Used by the requests on this thread -----------------------------------------

    // The handle; null before init.
    CURL* handle() const { return curl_; }
    InitMode mode() const { return mode_; }
    // Appends a line to the thread's header list and sets the list on the handle.
    void appendHeader(const std::string& line);
    // Frees the header list, makes it anew with "Expect:" alone and sets it.
    void resetHeaders();
    // Code 0 does nothing; otherwise throws Inet::Exc with libcurl's text for the code
    // (and the error buffer's details) and the negated code.
    void chkCurlRes(CURLcode code) const;

private:
    friend void threadShutdown();
    friend void shutdown();

    ThreadInet();

    bool initNeeded(const InetCfg& cfg, InitMode mode) const;
    bool initDefaultProxy(const InetCfg& cfg);
    void initProxyAuth(const InetCfg& cfg);
    void releaseInetHandle();

    CURL* curl_ = nullptr;
    std::array<char, CURL_ERROR_SIZE> errBuf_{};
    curl_slist* headers_ = nullptr;
    InitMode mode_;
    // The settings the handle was built with.
    std::optional<InetCfg> cfg_;
    // Set between an SMTP AUTH command and the server's final answer to it, so the
    // trace leaves the login out.
    bool smtpAuthInProgress_ = false;

    friend int curlDebugCallback(CURL*, curl_infotype, char*, std::size_t, void*);
};

// Releases the calling thread's instance (the IPC proxy's IO thread calls it before it
// ends).
void threadShutdown();
// Releases every instance of the process; called once at program end, after every
// thread that used the internet client has stopped.
void shutdown();

} // namespace Inet

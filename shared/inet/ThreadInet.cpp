/*
 * Gives a thread its own libcurl handle, set up for the server settings and mode it asks for.
 * inst() finds the thread's instance through its slot or creates one in the shared registry, which
 * owns it; init() must then run before a transfer, and keeps the present handle when initNeeded()
 * finds no reason to rebuild it. Callers set further options on the handle and pass the results to
 * chkCurlRes, which turns a failure into Exc. threadShutdown() frees one thread's instance,
 * shutdown() all that remain.
 */
#include "shared/inet/ThreadInet.h"

#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"
#include "shared/inet/Redact.h"
#include "shared/inet/ThreadInetGlobals.h"

#include <boost/thread/tss.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace Inet {

int curlDebugCallback(CURL* handle, curl_infotype type, char* data, std::size_t size, void* userp);

namespace {

// The thread's slot holds a small cell, not the instance: the instance is owned by the
// registry, and a thread that ends frees only its cell.
struct Cell {
    ThreadInet* inst;
};
boost::thread_specific_ptr<Cell> g_slot;

void trace(const std::string& text)
{
    if (!g_LogVerbose)
        return;
    Log::Lock lock(LogPriority::Trace);
    lock.logStreamLine() << text << std::endl;
}

} // namespace

ThreadInet::ThreadInet() = default;

ThreadInet::~ThreadInet()
{
    // The handle goes first: libcurl keeps a pointer to the header list, not a copy.
    releaseInetHandle();
    curl_slist_free_all(headers_);
}

ThreadInet& ThreadInet::inst()
{
    detail::share();
    // No lock is needed here, as only this thread sees its slot.
    if (Cell* cell = g_slot.get())
        return *cell->inst;
    auto& reg = detail::registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto cell = std::make_unique<Cell>();
    reg.insts.push_back(std::unique_ptr<ThreadInet>(new ThreadInet()));
    // The address stays good when insts grows: the owning pointers move, the objects do not.
    cell->inst = reg.insts.back().get();
    g_slot.reset(cell.release());
    return *g_slot->inst;
}

bool ThreadInet::initNeeded(const InetCfg& cfg, InitMode mode) const
{
    // The comparison covers the whole of cfg, so a changed password or appVersion also rebuilds
    // the handle. cfg_ is empty after an init that threw, which makes the next call start over.
    return !mode_.isSetUp() || mode.force || mode.web != mode_.web || !cfg_ || !(*cfg_ == cfg);
}

InitMode ThreadInet::init(const InetCfg& cfg, InitMode mode)
{
    if (curl_ && !initNeeded(cfg, mode))
        return mode_;

    releaseInetHandle();
    cfg_.reset();
    curl_ = curl_easy_init();
    if (!curl_)
        throw Exc("Failed to initialize the ThreadInet!", 0);

    // chkCurlRes appends this text to its message, so what the previous handle left there must go.
    errBuf_.fill('\0');
    chkCurlRes(curl_easy_setopt(curl_, CURLOPT_ERRORBUFFER, errBuf_.data()));
    smtpAuthInProgress_ = false;
    if (g_LogVerbose) {
        chkCurlRes(curl_easy_setopt(curl_, CURLOPT_VERBOSE, 1L));
        chkCurlRes(curl_easy_setopt(curl_, CURLOPT_DEBUGFUNCTION, curlDebugCallback));
        chkCurlRes(curl_easy_setopt(curl_, CURLOPT_DEBUGDATA, this));
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << "ThreadInet handle " << static_cast<const void*>(curl_)
                             << " initialized. Curl features: 0x" << std::hex
                             << curl_version_info(CURLVERSION_NOW)->features << std::dec << std::endl;
    }
    if (!mode.email)
        chkCurlRes(curl_easy_setopt(curl_, CURLOPT_SHARE, detail::share()));

    const std::string agent = Platform::inst().exeName().string() + ":" + cfg.appVersion;
    chkCurlRes(curl_easy_setopt(curl_, CURLOPT_USERAGENT, agent.c_str()));
    // An empty list offers all the encodings libcurl was built with and has replies unpacked
    // before the write callback sees them.
    chkCurlRes(curl_easy_setopt(curl_, CURLOPT_ACCEPT_ENCODING, ""));
    chkCurlRes(curl_easy_setopt(curl_, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NO_REVOKE)));
    if (const char* caInfo = std::getenv(kCaInfoEnv); caInfo && *caInfo)
        chkCurlRes(curl_easy_setopt(curl_, CURLOPT_CAINFO, caInfo));
    chkCurlRes(curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSecs));
    chkCurlRes(curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedLimitBytes));
    chkCurlRes(curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, kLowSpeedTimeSecs));
    // The header list outlives the old handle; this starts it afresh and attaches it to the new
    // one.
    resetHeaders();

    if (!cfg.useProxy || mode.email) {
        // The empty string is needed: with the option unset libcurl would take a proxy from
        // environment variables such as https_proxy.
        chkCurlRes(curl_easy_setopt(curl_, CURLOPT_PROXY, ""));
        trace("ThreadInet proxy disabled.");
    } else if (!cfg.useDefaultProxy) {
        chkCurlRes(curl_easy_setopt(curl_, CURLOPT_PROXY, cfg.proxyUri.c_str()));
        trace("ThreadInet using proxy " + redact::urlCredentials(cfg.proxyUri));
        initProxyAuth(cfg);
    } else if (initDefaultProxy(cfg)) {
        initProxyAuth(cfg);
    } else {
        chkCurlRes(curl_easy_setopt(curl_, CURLOPT_PROXYAUTH, 0L));
        trace("ThreadInet proxy authentication disabled.");
    }

    const InitMode previous = mode_;
    mode_ = mode;
    cfg_ = cfg;
    return previous;
}

void ThreadInet::initProxyAuth(const InetCfg& cfg)
{
    if (!cfg.authenticateWithProxy) {
        chkCurlRes(curl_easy_setopt(curl_, CURLOPT_PROXYAUTH, 0L));
        trace("ThreadInet proxy authentication disabled.");
        return;
    }
    if (cfg.useAccountCredentials) {
        // An empty user and password make libcurl use the process account's own
        // credentials (GSS-API Negotiate).
        chkCurlRes(curl_easy_setopt(curl_, CURLOPT_PROXYAUTH, CURLAUTH_ANY));
        chkCurlRes(curl_easy_setopt(curl_, CURLOPT_PROXYUSERPWD, ":"));
        trace("ThreadInet proxy authentication using default credentials.");
        return;
    }
    unsigned long auth = CURLAUTH_ANY;
    switch (cfg.proxyAuthMethodEnum()) {
    case InetCfg::Negotiate: auth = CURLAUTH_NEGOTIATE; break;
    case InetCfg::NTLM: auth = CURLAUTH_NTLM; break;
    case InetCfg::Digest: auth = CURLAUTH_DIGEST; break;
    case InetCfg::Basic: auth = CURLAUTH_BASIC; break;
    // With several methods allowed, libcurl asks the proxy which ones it offers and picks one.
    case InetCfg::Auto: auth = CURLAUTH_ANY; break;
    }
    chkCurlRes(curl_easy_setopt(curl_, CURLOPT_PROXYAUTH, auth));
    // libcurl splits at the first colon and decodes both halves, so a colon or an at
    // sign inside the name or the password survives.
    const std::string userPwd = urlEncode(cfg.proxyUserName) + ":" + urlEncode(cfg.proxyPassword);
    chkCurlRes(curl_easy_setopt(curl_, CURLOPT_PROXYUSERPWD, userPwd.c_str()));
    trace("ThreadInet proxy authentication using specific user (" + cfg.proxyUserName + ") credentials.");
}

// A size of 0 makes libcurl measure data with strlen, so even empty input must be zero-terminated,
// as std::string::data() is.
std::string ThreadInet::urlEncodeC(const char* data, std::size_t size) const
{
    // The escaping itself needs no handle; libcurl accepts a null one.
    char* escaped = curl_easy_escape(curl_, data, static_cast<int>(size));
    if (!escaped)
        throw Exc("URL encoding failed", 0);
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

void ThreadInet::appendHeader(const std::string& line)
{
    // On failure libcurl returns null and leaves the old list intact, so headers_ changes only
    // after the test.
    curl_slist* grown = curl_slist_append(headers_, line.c_str());
    if (!grown)
        throw Exc("Out of memory while adding a request header", 0);
    headers_ = grown;
    chkCurlRes(curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_));
}

void ThreadInet::resetHeaders()
{
    curl_slist_free_all(headers_);
    headers_ = nullptr;
    // A header name without a value removes libcurl's own "Expect: 100-continue", which would make
    // larger bodies wait for an interim reply.
    appendHeader("Expect:");
}

void ThreadInet::chkCurlRes(CURLcode code) const
{
    if (code == CURLE_OK)
        return;
    std::string text = curl_easy_strerror(code);
    if (errBuf_[0] != '\0')
        text += std::string(". Details: ") + errBuf_.data();
    // Negated so that it cannot be taken for an HTTP status: a time-out, result 28, becomes -28.
    throw Exc(text, -static_cast<int>(code));
}

void ThreadInet::releaseInetHandle()
{
    if (!curl_)
        return;
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << "Releasing ThreadInet handle " << static_cast<const void*>(curl_) << std::endl;
    }
    curl_easy_cleanup(curl_);
    curl_ = nullptr;
}

void threadShutdown()
{
    Cell* cell = g_slot.get();
    if (!cell)
        return;
    auto& reg = detail::registry();
    {
        std::lock_guard<std::mutex> lock(reg.mutex);
        auto found = std::find_if(reg.insts.begin(), reg.insts.end(),
                                  [cell](const std::unique_ptr<ThreadInet>& p) { return p.get() == cell->inst; });
        // The instance is absent when shutdown() has already emptied the registry; then only the
        // cell is freed.
        if (found != reg.insts.end())
            reg.insts.erase(found);
    }
    g_slot.reset();
}

void shutdown()
{
    auto& reg = detail::registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    // The threads' cells keep their pointers, so call this when no thread will use inst() again.
    reg.insts.clear();
}

} // namespace Inet

/*
 * Asks libproxy which proxies apply to the primary server URL and sets one of them on the thread's
 * curl handle. The result is true only when a proxy was set; with no entry, or a direct connection
 * chosen, it is false and CURLOPT_PROXY is not touched.
 */
#include "shared/inet/ThreadInet.h"

#include "shared/foundation/Log.h"
#include "shared/inet/Redact.h"

#include <proxy.h>

#include <boost/algorithm/string/predicate.hpp>

#include <memory>
#include <string>

namespace Inet {

namespace {

struct FactoryFree {
    void operator()(pxProxyFactory* f) const { px_proxy_factory_free(f); }
};
// Frees the null-terminated array together with its strings, so no entry may be used after it.
struct ProxiesFree {
    void operator()(char** p) const { px_proxy_factory_free_proxies(p); }
};

void trace(const std::string& text)
{
    if (!g_LogVerbose)
        return;
    Log::Lock lock(LogPriority::Trace);
    lock.logStreamLine() << text << std::endl;
}

} // namespace

// The system's and the user's proxy configuration (environment, desktop settings, PAC)
// as libproxy finds it for the primary site. Proxy URLs from there may carry
// "user:password@", so every one of them is logged without it.
bool ThreadInet::initDefaultProxy(const InetCfg& cfg)
{
    std::unique_ptr<pxProxyFactory, FactoryFree> factory(px_proxy_factory_new());
    if (!factory)
        throw Exc("ThreadInet failed to get handle to default proxy configuration!", 0);
    std::unique_ptr<char*, ProxiesFree> proxies(px_proxy_factory_get_proxies(factory.get(), cfg.srvUrl.c_str()));

    std::size_t count = 0;
    const char* chosen = nullptr;
    if (proxies) {
        for (char** entry = proxies.get(); *entry; ++entry, ++count) {
            if (!chosen && boost::starts_with(*entry, "http"))
                chosen = *entry;
            else if (!chosen)
                trace(std::string("proxy url found:") + redact::urlCredentials(*entry));
        }
        if (!chosen && count > 0) {
            trace("proxy url search found " + std::to_string(count) + " proxi urls");
            chosen = proxies.get()[0];
        }
    }
    if (!chosen || boost::starts_with(chosen, "direct")) {
        trace("ThreadInet could not find proxy configuration in user settings.");
        return false;
    }
    // libcurl copies the string, so the array may be freed on return.
    chkCurlRes(curl_easy_setopt(curl_, CURLOPT_PROXY, chosen));
    trace(std::string("ThreadInet using proxy from system/user configuration. Proxy URL: ") +
          redact::urlCredentials(chosen));
    return true;
}

} // namespace Inet

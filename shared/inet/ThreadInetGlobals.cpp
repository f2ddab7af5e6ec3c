/*
 * Sets up what the threads' libcurl handles have in common: libcurl's global state, one share
 * object and the list of instances. The first call of share() builds the Globals object, whose
 * lock callbacks let handles on different threads use the share at the same time. ThreadInet.h is
 * included because destroying the list needs the complete ThreadInet type.
 */
#include "shared/inet/ThreadInetGlobals.h"

#include "shared/inet/InetExc.h"
#include "shared/inet/ThreadInet.h"

#include <array>
#include <string>

namespace Inet::detail {

namespace {

std::array<std::mutex, CURL_LOCK_DATA_LAST> g_shareLocks;

// There is one mutex per kind of data, so a DNS lookup does not wait for a thread that holds the
// connection cache. Shared access locks exclusively too.
void lockShare(CURL*, curl_lock_data data, curl_lock_access access, void*)
{
    if (access != CURL_LOCK_ACCESS_SHARED && access != CURL_LOCK_ACCESS_SINGLE)
        return;
    if (data >= 0 && data < CURL_LOCK_DATA_LAST)
        g_shareLocks[data].lock();
}

void unlockShare(CURL*, curl_lock_data data, void*)
{
    if (data >= 0 && data < CURL_LOCK_DATA_LAST)
        g_shareLocks[data].unlock();
}

[[noreturn]] void throwSetupFailure(int code)
{
    std::string text = "ThreadInet initialization failure. Error while setting up shared data: " + std::to_string(code);
    if (code == CURLSHE_NOT_BUILT_IN)
        text += ". Try upgrading libcurl to a later version";
    throw Exc(text, 0);
}

class Globals {
public:
    Globals()
    {
        registry();  // made first, so it outlives this object
        const CURLcode global = curl_global_init(CURL_GLOBAL_ALL);
        if (global != CURLE_OK)
            throw Exc(std::string("ThreadInet initialization failure: ") + curl_easy_strerror(global), 0);
        share_ = curl_share_init();
        if (!share_) {
            curl_global_cleanup();
            throwSetupFailure(CURLSHE_NOMEM);
        }
        const CURLSHcode codes[] = {
            curl_share_setopt(share_, CURLSHOPT_LOCKFUNC, lockShare),
            curl_share_setopt(share_, CURLSHOPT_UNLOCKFUNC, unlockShare),
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS),
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT),
            curl_share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION),
        };
        for (CURLSHcode code : codes)
            if (code != CURLSHE_OK) {
                // The destructor does not run for a constructor that throws, so both set-ups are
                // undone by hand.
                curl_share_cleanup(share_);
                curl_global_cleanup();
                throwSetupFailure(code);
            }
    }
    ~Globals()
    {
        // libcurl refuses to clean up a share that handles still use, so the instances go first.
        shutdown();
        curl_share_cleanup(share_);
        curl_global_cleanup();
    }
    Globals(const Globals&) = delete;
    Globals& operator=(const Globals&) = delete;

    CURLSH* share() const { return share_; }

private:
    CURLSH* share_ = nullptr;
};

} // namespace

InstanceRegistry& registry()
{
    static InstanceRegistry instance;
    return instance;
}

CURLSH* share()
{
    static Globals globals;
    return globals.share();
}

} // namespace Inet::detail

#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>
#include <vector>

namespace Inet {

class ThreadInet;

namespace detail {

// The list that owns every ThreadInet of the process, and its mutex.
struct InstanceRegistry {
    std::mutex mutex;
    std::vector<std::unique_ptr<ThreadInet>> insts;
};
InstanceRegistry& registry();

// libcurl's global set-up and the share object, made once in the first call (a failed
// set-up throws Inet::Exc and is tried again on the next call). At process exit every
// instance is released before the share and libcurl's globals are cleaned up.
CURLSH* share();

} // namespace detail
} // namespace Inet

#pragma once

#include "shared/ipc/HostPort.h"
#include "shared/ipc/Timeouts.h"

#include <boost/filesystem/path.hpp>

#include <optional>
#include <string>

namespace vlmeta {

// The desktop's own connection settings, as read from the client configuration file.
// Every member keeps its default when the file lacks it or holds a value that cannot
// be used; each such value is logged as an error naming the file, so a broken file
// never stops a program from starting.
struct ClientCfg {
    // The service's address; empty when the file names none (the service is then found
    // by discovery).
    std::optional<Ipc::HostPort> svcHost;
    bool trace = false;
    Ipc::Timeouts timeouts;
    // The configuration id the user works under instead of their own; "" for none.
    std::string impersonatedId;
};

// The keys of the file. The client configuration dialog and the configuration
// editor's impersonation write the same keys.
inline constexpr const char* HOST_KEY = "vlsvc_host";
inline constexpr const char* TRACE_KEY = "trace";
inline constexpr const char* TIMEOUTS_KEY = "timeouts";
inline constexpr const char* CFGID_KEY = "impersonate_cfg_id";

// The service's port when the address names none.
inline constexpr const char* DEFAULT_SVC_PORT = "45677";

// Reads the file; a missing file gives the defaults silently. Never throws.
ClientCfg readClientCfg(const boost::filesystem::path& path);

// "host", "host:port", "[v6]" or "[v6]:port" as a usable address: the host is not
// empty and holds no ':' unless it was bracketed (a bare "a:b:c" is refused), and the
// port is a number from 1 to 65535. Empty when the text is not such an address.
std::optional<Ipc::HostPort> parseSvcAddress(const std::string& text);

} // namespace vlmeta

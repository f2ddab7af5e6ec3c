/*
 * Reads the connection settings key by key, so that one unusable value costs just that setting and
 * the others still apply. readClientCfg starts from the defaults and overwrites what it can use,
 * with parseSvcAddress and validPort deciding about the service address and logBadValue reporting
 * what was refused.
 */
#include "outside/libVLMeta/procs/ClientCfgFile.h"

#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"

#include <charconv>

namespace vlmeta {
namespace {

void logBadValue(const boost::filesystem::path& path, const char* key, const std::string& why)
{
    Log::Lock lock(LogPriority::Error);
    lock.logStreamLine() << "Client configuration file " << path << ": ignoring \"" << key << "\". " << why
                         << std::endl;
}

// The whole text must be digits: "80x" stops before the end, while "", "+80" and "-1" do not
// parse. A number too large for unsigned is reported through ec, and 0 or 65536 fail the range
// check.
bool validPort(const std::string& port)
{
    unsigned value = 0;
    const char* end = port.data() + port.size();
    const auto [ptr, ec] = std::from_chars(port.data(), end, value);
    return ec == std::errc() && ptr == end && value >= 1 && value <= 65535;
}

} // namespace

std::optional<Ipc::HostPort> parseSvcAddress(const std::string& text)
{
    if (text.empty())
        return std::nullopt;
    Ipc::HostPort address(text, false, DEFAULT_SVC_PORT);
    // A port still empty after parsing gets the default here, because validPort would refuse an
    // empty text.
    if (address.port.empty())
        address.port = DEFAULT_SVC_PORT;
    // An IPv6 host must come in brackets; otherwise "a:b:c" would silently become a
    // host name that no resolver knows.
    const bool bracketed = text.front() == '[';
    if (address.host.empty() || (!bracketed && address.host.find(':') != std::string::npos) || !validPort(address.port))
        return std::nullopt;
    return address;
}

ClientCfg readClientCfg(const boost::filesystem::path& path)
{
    ClientCfg cfg;
    // A file that is not one JSON object is logged by loadCfg and reads as empty.
    const json::Value file = Platform::inst().loadCfg(path, {});
    if (!file.isObject())
        return cfg;
    const json::Object& obj = file.asObject();

    const json::Value host = obj[HOST_KEY];
    if (host.isString()) {
        cfg.svcHost = parseSvcAddress(host.asString());
        // An empty text means that no address is configured, so it leaves svcHost unset without an
        // error.
        if (!cfg.svcHost && !host.asString().empty())
            logBadValue(path, HOST_KEY, "\"" + host.asString() + "\" is not a host with an optional port from 1 to 65535");
    } else if (!host.isEmpty() && !host.isNull()) {
        logBadValue(path, HOST_KEY, "It is not a text");
    }

    cfg.trace = obj[TRACE_KEY].asBoolSafe();

    const json::Value timeouts = obj[TIMEOUTS_KEY];
    if (timeouts.isObject()) {
        try {
            // When the constructor throws, the assignment does not take place and the default
            // timeouts stay.
            cfg.timeouts = Ipc::Timeouts(timeouts.asObject());
        } catch (const std::exception& e) {
            logBadValue(path, TIMEOUTS_KEY, e.what());
        }
    } else if (!timeouts.isEmpty() && !timeouts.isNull()) {
        logBadValue(path, TIMEOUTS_KEY, "It is not an object");
    }

    const json::Value id = obj[CFGID_KEY];
    if (id.isString())
        cfg.impersonatedId = id.asString();
    else if (!id.isEmpty() && !id.isNull())
        logBadValue(path, CFGID_KEY, "It is not a text");
    return cfg;
}

} // namespace vlmeta

#pragma once

#include <string>

namespace Ipc {

// A server address as host and port texts (SvcProxy::HostPort).
struct HostPort {
    // The host used when none is given.
    static const std::string LOCALHOST;

    // Parses "host", "host:port", "[v6host]" or "[v6host]:port": a port is the text
    // after the last ":" when it is all digits (or empty); otherwise the whole text is
    // the host and defPort the port. An empty host becomes LOCALHOST; square brackets
    // around the host are removed. The bool is not used.
    HostPort(const std::string& text, bool unused, const char* defPort);
    // Keeps both texts as given, except that an empty host becomes LOCALHOST.
    HostPort(std::string host, std::string port);

    // host + ":" + port (an IPv6 host without brackets), or "" when the host is empty.
    std::string str() const;
    bool valid() const noexcept { return !host.empty() && !port.empty(); }
    bool operator==(const HostPort& other) const noexcept { return host == other.host && port == other.port; }
    bool operator!=(const HostPort& other) const noexcept { return !(*this == other); }

    std::string host;
    std::string port;

private:
    static bool allAreDigits(std::string::const_iterator begin, std::string::const_iterator end);
};

} // namespace Ipc

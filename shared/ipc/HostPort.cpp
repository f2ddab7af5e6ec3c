/*
 * Splits an address text into host and port at its last colon and joins the two again; it works on
 * characters only, so no name is looked up and no port range is checked.
 */
#include "shared/ipc/HostPort.h"

#include <algorithm>

namespace Ipc {

const std::string HostPort::LOCALHOST = "localhost";

HostPort::HostPort(const std::string& text, bool, const char* defPort)
{
    const std::size_t colon = text.rfind(':');
    // An empty range passes the digit test, so "db:" gives host "db" with an empty port, not
    // defPort, while "db" alone takes defPort.
    if (colon != std::string::npos && allAreDigits(text.begin() + static_cast<std::ptrdiff_t>(colon) + 1, text.end())) {
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    } else {
        host = text;
        port = defPort ? defPort : "";
    }
    if (host.empty())
        host = LOCALHOST;
    else if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
}

HostPort::HostPort(std::string h, std::string p) : host(std::move(h)), port(std::move(p))
{
    if (host.empty())
        host = LOCALHOST;
}

std::string HostPort::str() const { return host.empty() ? std::string() : host + ":" + port; }

bool HostPort::allAreDigits(std::string::const_iterator begin, std::string::const_iterator end)
{
    return std::all_of(begin, end, [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace Ipc

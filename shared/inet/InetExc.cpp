/*
 * Turns a message and a signed code into one exception text, built once for the base class, while
 * the raw code is kept beside it so that callers can test it without parsing the text.
 */
#include "shared/inet/InetExc.h"

#include <curl/curl.h>

#include <cstdlib>

namespace Inet {

Exc::Exc(const std::string& message, int code) : std::runtime_error(errAndStatDescr(message, code)), code_(code) {}

bool Exc::unreachable() const noexcept
{
    // libcurl results are held negated: a refused connection, result 7, is stored as -7.
    return code_ == -CURLE_COULDNT_RESOLVE_PROXY || code_ == -CURLE_COULDNT_RESOLVE_HOST ||
           code_ == -CURLE_COULDNT_CONNECT;
}

std::string Exc::errAndStatDescr(const std::string& message, int code)
{
    if (code == 0)
        return message;
    // Computed in 64 bits so that INT_MIN has an absolute value too.
    const std::string absCode = std::to_string(std::llabs(static_cast<long long>(code)));
    if (message.empty())
        return std::string("Internet request failed with") + (code > 0 ? " invalid http status " : " error ") +
               absCode;
    return std::string("Internet request error") + (code > 0 ? " ( http status " : " ( code ") + absCode +
           " ) : " + message;
}

} // namespace Inet

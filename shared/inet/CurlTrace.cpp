/*
 * Turns the reports of libcurl's debug callback into trace log records. Each report gets a label
 * and a length limit from its kind; header text that belongs to a login is dropped whole, and
 * other text is redacted and then cut. An SMTP login spans several reports, so its state is kept
 * between calls in the ThreadInet passed as userp.
 */
#include "shared/inet/ThreadInet.h"

#include "shared/foundation/Log.h"
#include "shared/inet/Redact.h"

#include <boost/algorithm/string/predicate.hpp>

#include <string>

namespace Inet {

namespace {

struct Kind {
    const char* text;
    std::size_t limit;  // bytes shown; 0 shows no text at all
};

Kind kindOf(curl_infotype type, const char* data, std::size_t size)
{
    constexpr std::size_t all = static_cast<std::size_t>(-1);
    switch (type) {
    case CURLINFO_TEXT: return {"info", all};
    case CURLINFO_HEADER_IN: return {"header in", all};
    case CURLINFO_HEADER_OUT: return {"header out", all};
    case CURLINFO_DATA_IN: return {"data in", 99};
    // The size test comes first so that data[0] is not read from an empty report.
    case CURLINFO_DATA_OUT: return {"data out", size > 0 && data[0] == '{' ? 66u : 9u};
    case CURLINFO_SSL_DATA_IN: return {"SSL binary data in", 0};
    case CURLINFO_SSL_DATA_OUT: return {"SSL binary data out", 0};
    default: return {"HEADER TYPE UNKOWN", all};
    }
}

// "Authorization:" counts only at the start of the record or of a line, so "X-Authorization:" does
// not match. The whole record is searched because one report can hold several header lines.
bool holdsAuthorization(const std::string& header)
{
    return boost::icontains(header, "\nAuthorization:") || boost::istarts_with(header, "Authorization:") ||
           boost::icontains(header, "Proxy-Authorization:");
}

// An SMTP reply line that ends an AUTH exchange: any code but 334 (a challenge).
bool endsSmtpAuth(const std::string& line)
{
    // "235 ok" ends the exchange; "334 abc" does not, nor does "235-ok", where the hyphen marks a
    // reply that continues.
    return line.size() >= 3 && std::isdigit(static_cast<unsigned char>(line[0])) && line.compare(0, 3, "334") != 0 &&
           (line.size() == 3 || line[3] == ' ');
}

} // namespace

bool g_curlDbgLog = false;

int curlDebugCallback(CURL*, curl_infotype type, char* data, std::size_t size, void* userp)
{
    if (!g_curlDbgLog || !g_LogVerbose)
        return 0;
    auto* inet = static_cast<ThreadInet*>(userp);
    // libcurl does not end the data with a zero byte, so the size must go along.
    const std::string raw(data, size);
    const Kind kind = kindOf(type, data, size);

    bool hideText = kind.limit == 0;
    if (type == CURLINFO_HEADER_OUT) {
        // The flag is set before it is tested, so the AUTH line itself is hidden as well as the
        // answers sent after it, until a final reply clears the flag.
        if (boost::istarts_with(raw, "AUTH "))
            inet->smtpAuthInProgress_ = true;
        if (inet->smtpAuthInProgress_ || holdsAuthorization(raw))
            hideText = true;
    } else if (type == CURLINFO_HEADER_IN && inet->smtpAuthInProgress_ && endsSmtpAuth(raw)) {
        inet->smtpAuthInProgress_ = false;
    }

    Log::Lock lock(LogPriority::Trace);
    std::ostream& line = lock.logStreamLine();
    line << "Inet debug " << kind.text << " (sz " << size << ")";
    if (kind.limit == 0) {
        line << std::endl;
        return 0;
    }
    line << ':';
    if (!hideText) {
        // Secrets are removed from the whole record before it is cut, so a cut never
        // leaves half a secret behind.
        // Replies carry secrets too (a node key, a registration code).
        const bool body = type == CURLINFO_DATA_OUT || type == CURLINFO_DATA_IN;
        std::string text = body ? redact::jsonSecrets(raw) : redact::urlCredentials(raw);
        // Decided on the redacted text and before line ends are trimmed, so "..." appears only
        // when the limit removed something.
        const bool cut = text.size() > kind.limit;
        if (cut)
            text.resize(kind.limit);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        line << text;
        if (cut)
            line << "...";
    }
    line << std::endl;
    return 0;
}

} // namespace Inet

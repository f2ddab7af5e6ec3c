/*
 * Takes an upload path apart into session id and file name. safeFileName is a separate step that
 * splitUploadPath does not call; it belongs after decoding, since "%2F" turns into a slash only
 * then.
 */
#include "tools/vlopsim/UploadPath.h"

namespace vlopsim {

namespace {

constexpr const char* kUploadPrefix = "/direct_upload/";

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

bool urlDecode(const std::string& text, std::string& decoded)
{
    decoded.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // "%2F" gives 2 and 15, so 2 * 16 + 15 = 47, a slash. A sequence cut short, such as "%4"
        // at the end, fails.
        const int high = i + 1 < text.size() ? hexValue(text[i + 1]) : -1;
        const int low = i + 2 < text.size() ? hexValue(text[i + 2]) : -1;
        if (high < 0 || low < 0)
            return false;
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

bool splitUploadPath(const std::string& path, std::string& sid, std::string& name, bool encoded)
{
    const std::string prefix = kUploadPrefix;
    if (path.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string rest = path.substr(prefix.size());
    // The first slash ends the id, so the name may hold more of them. Only the name is decoded.
    const auto slash = rest.find('/');
    if (slash == std::string::npos || slash == 0 || slash + 1 == rest.size())
        return false;
    sid = rest.substr(0, slash);
    name = rest.substr(slash + 1);
    if (encoded) {
        std::string decoded;
        // The outputs are already written by now, so they count only when the result is true.
        if (!urlDecode(name, decoded))
            return false;
        name = decoded;
    }
    return true;
}

bool safeFileName(const std::string& name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    // Taken as unsigned, so that UTF-8 bytes from 0x80 up are not negative and pass.
    for (unsigned char c : name)
        if (c < 0x20 || c == 0x7f || c == '/' || c == '\\')
            return false;
    return true;
}

} // namespace vlopsim

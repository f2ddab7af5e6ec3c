/*
 * Three independent filters that copy a text from left to right and leave out or rewrite what must
 * not reach the log. jsonSecrets walks JSON with a small scanner instead of a parser, so a reply
 * that is malformed or cut short still comes out. urlCredentials works on plain text around each
 * "://", and escapedPrefix bounds the length.
 */
#include "shared/inet/Redact.h"

#include "shared/foundation/SecretMembers.h"

#include <cctype>
#include <cstdio>
#include <vector>

namespace Inet::redact {

namespace {

// Index just past the JSON string that starts with the quote at begin (or text.size()
// when the text ends inside it).
std::size_t stringEnd(const std::string& text, std::size_t begin)
{
    for (std::size_t i = begin + 1; i < text.size(); ++i) {
        // The byte after a backslash is skipped unread, so an escaped quote does not end the
        // string; a backslash as the last byte still returns text.size().
        if (text[i] == '\\')
            ++i;
        else if (text[i] == '"')
            return i + 1;
    }
    return text.size();
}

std::size_t skipSpace(const std::string& text, std::size_t i)
{
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    return i;
}

} // namespace

std::string jsonSecrets(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    // For each object and array still open: the name of the member it is the value of
    // ("" for the top and for an array's elements).
    std::vector<std::string> open;
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '{' || c == '[') {
            open.emplace_back();
            out += text[i++];
            continue;
        }
        if (c == '}' || c == ']') {
            if (!open.empty())
                open.pop_back();
            out += text[i++];
            continue;
        }
        if (c != '"') {
            out += text[i++];
            continue;
        }
        const std::size_t end = stringEnd(text, i);
        out.append(text, i, end - i);
        const std::string key = end - i >= 2 ? text.substr(i + 1, end - i - 2) : std::string();
        i = end;
        std::size_t colon = skipSpace(text, i);
        // No colon means the string was a value or an array element. It has been copied whole, so
        // braces inside it are not taken for structure.
        if (colon >= text.size() || text[colon] != ':')
            continue;
        std::size_t value = skipSpace(text, colon + 1);
        out.append(text, i, value - i);
        i = value;
        if (i >= text.size())
            break;
        const std::string enclosing = open.empty() ? std::string() : open.back();
        if (!secrets::isSecretMember(key, enclosing)) {
            if (text[i] == '{' || text[i] == '[') {
                // The bracket is consumed here, together with its name; left to the top of the
                // loop it would be pushed as nameless. In {"a":{"b":1}} the member b is therefore
                // judged with "a" as its enclosing name.
                open.push_back(key);
                out += text[i++];
            }
            continue;
        }
        if (text[i] == '"') {
            out += "\"\"";
            // When the text ends inside the secret, stringEnd gives text.size(), so the cut-off
            // part is dropped too.
            i = stringEnd(text, i);
        } else if (secrets::isSecretCode(key) && (text[i] == '-' || std::isdigit(static_cast<unsigned char>(text[i])))) {
            out += "\"\"";
            while (i < text.size() && (text[i] == '-' || text[i] == '+' || text[i] == '.' || text[i] == 'e' ||
                                       text[i] == 'E' || std::isdigit(static_cast<unsigned char>(text[i]))))
                ++i;
        }
    }
    return out;
}

std::string urlCredentials(const std::string& text)
{
    std::string out;
    std::size_t copied = 0;
    for (std::size_t scheme = text.find("://"); scheme != std::string::npos; scheme = text.find("://", scheme + 3)) {
        const std::size_t authority = scheme + 3;
        std::size_t authorityEnd = text.find_first_of("/?#'\" \t\r\n", authority);
        if (authorityEnd == std::string::npos)
            authorityEnd = text.size();
        const std::size_t at = text.rfind('@', authorityEnd - (authorityEnd > authority ? 1 : 0));
        if (at == std::string::npos || at < authority || at >= authorityEnd)
            continue;
        out.append(text, copied, authority - copied);
        copied = at + 1;
    }
    out.append(text, copied, std::string::npos);
    return out;
}

std::string escapedPrefix(const std::string& text, std::size_t maxBytes)
{
    std::string out;
    // The limit counts input bytes; escapes can make the result up to four times longer, plus the
    // dots.
    const std::size_t shown = text.size() < maxBytes ? text.size() : maxBytes;
    for (std::size_t i = 0; i < shown; ++i) {
        // Unsigned, so bytes from 0x80 up compare above 0x20 and pass through instead of being
        // escaped.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else if (c < 0x20 || c == 0x7f) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else
            out += static_cast<char>(c);
    }
    if (shown < text.size())
        out += "...";
    return out;
}

} // namespace Inet::redact

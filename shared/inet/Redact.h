#pragma once

#include <cstddef>
#include <string>

// Keeps credentials out of log lines. Every text that the internet client writes to the
// log from outside data passes through one of these first.
namespace Inet::redact {

// JSON text (possibly cut short) with the value of every secret member
// (secrets::isSecretMember) replaced by "": a text value always, a number only for the
// codes (secrets::isSecretCode).
std::string jsonSecrets(const std::string& text);

// The text with the "user:password@" part of every URL's authority removed
// ("proxy http://u:p@h:3128" gives "proxy http://h:3128").
std::string urlCredentials(const std::string& text);

// At most maxBytes of the text (then "..."), with CR, LF and other control bytes written
// as "\r", "\n" and "\xHH", so one server reply stays one log line.
std::string escapedPrefix(const std::string& text, std::size_t maxBytes);

} // namespace Inet::redact

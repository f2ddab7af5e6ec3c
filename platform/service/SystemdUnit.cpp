/*
 * Converts between service settings and systemd's text forms. unitFileText() checks the program
 * and the account, sends free text through escapeValue() and the program through
 * quoteExecProgram(), and joins the results; text that the unit file cannot carry ends in
 * UnitTextError. In the other direction, stateOf() and parseTimespanMs() read what systemctl
 * prints and answer unknown input with Other or an empty optional instead of throwing. The
 * functions share no changing state.
 */
#include "platform/service/SystemdUnit.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>
#include <sstream>

namespace platform::systemd {
namespace {

// The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be -61 and pass for a
// control character.
bool isControl(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

// A line break inside a value would end its line, and the rest would be read as a new setting.
void refuseControls(const std::string& text, const char* what)
{
    for (char c : text) {
        if (isControl(c))
            throw UnitTextError(std::string(what) + " holds a control character");
    }
}

bool isAsciiAlpha(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }

} // namespace

std::string unitName(const std::string& serviceName)
{
    std::string name;
    for (size_t i = 0; i < serviceName.size(); ++i) {
        const char c = serviceName[i];
        // A dot is escaped only in front: "a.b" stays, ".b" becomes "\x2eb". A backslash is
        // escaped too, so one in the result always begins an escape.
        const bool plain = isAsciiAlpha(c) || isAsciiDigit(c) || c == ':' || c == '_' || (c == '.' && i > 0);
        if (plain) {
            name += c;
        } else {
            // Room for a backslash, "x", two hex digits and the terminating zero; the cast below
            // keeps a high byte to two digits.
            char hex[5];
            std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
            name += hex;
        }
    }
    return name + ".service";
}

std::string quoteExecProgram(const std::string& program)
{
    refuseControls(program, "A program path");
    if (program.find_first_of("\"'\\") != std::string::npos)
        throw UnitTextError("systemd cannot run a program whose path holds quotes or backslashes: " + program);
    std::string quoted = "\"";
    // systemd reads "%" as the start of a specifier and "%%" as a plain one, so "/opt/50%/app" is
    // written as "/opt/50%%/app".
    for (char c : program) {
        quoted += c;
        if (c == '%')
            quoted += '%';
    }
    return quoted + '"';
}

std::string escapeValue(const std::string& text)
{
    refuseControls(text, "A unit value");
    std::string escaped;
    for (char c : text) {
        escaped += c;
        if (c == '%')
            escaped += '%';
    }
    // A trailing backslash would join the next line of the unit file.
    if (!escaped.empty() && escaped.back() == '\\')
        throw UnitTextError("A unit value ends with a backslash");
    return escaped;
}

std::string unitFileText(const UnitSpec& spec)
{
    if (spec.program.empty())
        throw UnitTextError("The unit has no program");
    // The account is written below without escaping, so this check is what keeps line breaks and
    // "%" out of User=.
    if (!validAccountName(spec.user))
        throw UnitTextError("Invalid account name");
    // Rounds up to whole seconds: 1500 ms gives 2499 / 1000 = 2, where plain division would cut
    // the wait to 1.
    const uint32_t stopSeconds = (spec.stopTimeoutMs + 999) / 1000;
    std::ostringstream unit;
    // With Type=notify, systemd counts the service as started only after it sends READY=1, and
    // NotifyAccess=main takes that message from the main process alone.
    unit << "[Unit]\n"
         << "Description=" << escapeValue(spec.description.empty() ? spec.serviceName : spec.description) << "\n"
         << "\n"
         << "[Service]\n"
         << "Type=notify\n"
         << "NotifyAccess=main\n"
         << "ExecStart=" << quoteExecProgram(spec.program) << "\n"
         << "User=" << spec.user << "\n"
         << "TimeoutStopSec=" << stopSeconds << "\n";
    if (spec.openFilesLimit != 0)
        unit << "LimitNOFILE=" << spec.openFilesLimit << "\n";
    unit << "\n"
         << "[Install]\n"
         << "WantedBy=multi-user.target\n";
    return unit.str();
}

UnitState stateOf(const std::string& activeState)
{
    if (activeState == "inactive" || activeState == "failed")
        return UnitState::Stopped;
    if (activeState == "activating")
        return UnitState::StartPending;
    if (activeState == "deactivating")
        return UnitState::StopPending;
    if (activeState == "active")
        return UnitState::Running;
    return UnitState::Other;
}

// Adds up number and unit pairs, with or without blanks between them: "1min 30s" is 60000 + 30000
// = 90000.
std::optional<uint32_t> parseTimespanMs(const std::string& text)
{
    constexpr uint64_t MAX_MS = std::numeric_limits<uint32_t>::max();
    if (text == "infinity")
        return static_cast<uint32_t>(MAX_MS);

    struct Unit {
        const char* name;
        double ms;
    };
    // Longest suffixes first so that "ms" is not read as "m" + "s".
    static const Unit units[] = {{"usec", 0.001}, {"us", 0.001}, {"msec", 1}, {"ms", 1}, {"seconds", 1000},
                                 {"second", 1000}, {"sec", 1000}, {"s", 1000}, {"minutes", 60000},
                                 {"minute", 60000}, {"min", 60000}, {"m", 60000}, {"hours", 3600000},
                                 {"hour", 3600000}, {"hr", 3600000}, {"h", 3600000}, {"days", 86400000},
                                 {"day", 86400000}, {"d", 86400000}};

    double total = 0;
    size_t pos = 0;
    bool any = false;
    while (pos < text.size()) {
        if (text[pos] == ' ') {
            ++pos;
            continue;
        }
        uint64_t value = 0;
        // from_chars() takes no sign for an unsigned value and reports overflow, so "-5s" and a
        // number beyond 64 bits both give nothing.
        const auto [end, ec] = std::from_chars(text.data() + pos, text.data() + text.size(), value);
        if (ec != std::errc())
            return std::nullopt;
        pos = static_cast<size_t>(end - text.data());
        double fraction = 0;
        if (pos < text.size() && text[pos] == '.') {
            double scale = 0.1;
            // Each digit weighs a tenth of the one before: ".25" is 2 * 0.1 + 5 * 0.01.
            for (++pos; pos < text.size() && isAsciiDigit(text[pos]); ++pos, scale /= 10)
                fraction += (text[pos] - '0') * scale;
        }
        // The suffix is the whole run of letters and must equal a table name. Any other character
        // ends it and, unless it is a blank or a digit, makes the next pass fail.
        size_t unitEnd = pos;
        while (unitEnd < text.size() && isAsciiAlpha(text[unitEnd]))
            ++unitEnd;
        const std::string suffix = text.substr(pos, unitEnd - pos);
        double factor = 1000; // a bare number means seconds
        if (!suffix.empty()) {
            bool known = false;
            for (const Unit& unit : units) {
                if (suffix == unit.name) {
                    factor = unit.ms;
                    known = true;
                    break;
                }
            }
            if (!known)
                return std::nullopt;
        }
        total += (static_cast<double>(value) + fraction) * factor;
        pos = unitEnd;
        any = true;
    }
    // Empty or blank text gives nothing, which keeps it apart from "0".
    if (!any)
        return std::nullopt;
    // The limit is applied before the cast, because converting a double that does not fit uint32_t
    // is undefined.
    if (total >= static_cast<double>(MAX_MS))
        return static_cast<uint32_t>(MAX_MS);
    // Adding one half rounds to the nearest millisecond: "1600us" is 1.6, then 2.1, and gives 2.
    return static_cast<uint32_t>(total + 0.5);
}

bool validAccountName(const std::string& name)
{
    constexpr size_t MAX_LENGTH = 32;
    if (name.empty() || name.size() > MAX_LENGTH)
        return false;
    // The first character may be neither "-", which a program could take for an option, nor a
    // digit, so "1000" cannot pass for a numeric ID.
    if (!isAsciiAlpha(name[0]) && name[0] != '_')
        return false;
    for (char c : name) {
        if (!isAsciiAlpha(c) && !isAsciiDigit(c) && c != '_' && c != '.' && c != '-')
            return false;
    }
    return true;
}

} // namespace platform::systemd

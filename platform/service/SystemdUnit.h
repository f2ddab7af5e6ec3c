#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

// The pure text side of our systemd units: names, escaping, the unit file, the state
// and time values that `systemctl show` prints. Nothing here touches the system.
namespace platform::systemd {

// Text that cannot be written into a unit (a control character, an empty value).
class UnitTextError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The unit name of a service name: "Vellomar Service" -> "Vellomar\x20Service.service".
// Every byte outside [A-Za-z0-9:_.] (and a leading ".") becomes \xNN, the escaping
// systemd itself uses, so any service name maps to one valid unit name and back.
std::string unitName(const std::string& serviceName);

// The program word of ExecStart=, quoted so that blanks and "%" (specifiers) reach
// systemd unchanged ("$" is not expanded in this word). systemd refuses to run a path
// with quotes or backslashes, so such a path throws UnitTextError, as do control
// characters.
std::string quoteExecProgram(const std::string& program);

// A free-text value (Description=): "%" doubled; control characters and a trailing
// backslash (a line continuation) refused.
std::string escapeValue(const std::string& text);

struct UnitSpec {
    std::string description;   // empty: the service name
    std::string serviceName;
    std::string program;       // full path of the program, run without arguments
    std::string user;          // the account the service runs as
    uint32_t stopTimeoutMs = 0;
    uint64_t openFilesLimit = 0; // LimitNOFILE=, soft and hard; 0 writes none
};

// The unit file: a notify-type service started at boot, stopped with the given time.
// Throws UnitTextError for text that a unit file cannot carry.
std::string unitFileText(const UnitSpec& spec);

// The service manager's states, as the service frame knows them.
enum class UnitState { Stopped, StartPending, StopPending, Running, Other };

// ActiveState of `systemctl show`: inactive and failed are stopped, activating is
// start pending, deactivating stop pending, active running; anything else (reloading,
// maintenance) is another state.
UnitState stateOf(const std::string& activeState);

// A time span as `systemctl show` prints it ("3min", "1min 30s", "500ms", "infinity").
// Returns milliseconds (saturated to UINT32_MAX; infinity too), nothing for bad text.
std::optional<uint32_t> parseTimespanMs(const std::string& text);

// A user name that both User= and useradd accept: 1 to 32 characters, a letter or "_"
// first, then letters, digits, "_", "." or "-". Blanks, quotes and "\" never pass.
bool validAccountName(const std::string& name);

} // namespace platform::systemd

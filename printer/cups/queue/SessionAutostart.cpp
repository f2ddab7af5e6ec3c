/*
 * Builds the desktop entry that starts the session agent with a user's session, and puts it into
 * an autostart folder or removes it. Paths are escaped twice, in a fixed order: execArgument
 * quotes each one for the command line, then escapedValue escapes the finished Exec value. Writing
 * checks the four programs before it touches the folder, and goes through a staged file that is
 * renamed over the target. Failures are thrown as QueueError.
 */
#include "printer/cups/queue/SessionAutostart.h"

#include "printer/cups/queue/QueueSetup.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string_view>

namespace vlcups {

namespace {

namespace fs = std::filesystem;

// An Exec argument: quoted when it holds a character the format reserves, with the quote,
// backtick, dollar and backslash escaped inside the quotes; % doubled so that it is no field
// code.
std::string execArgument(const fs::path& program)
{
    const std::string text = program.string();
    // A line break in a path would end the Exec line. The loop variable is unsigned so that UTF-8
    // bytes from 0x80 up do not turn negative and count as control characters.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            throw QueueError("the path " + program.string() + " holds a control character no autostart entry can carry");
    constexpr std::string_view reserved = " \t\"'\\><~|&;$*?#()`";
    std::string argument;
    // The four characters escaped below are all in the reserved list, so each of them also forces
    // the quotes. Example: /opt/a b/5%$x becomes "/opt/a b/5%%\$x", with the quotes.
    const bool quote = text.find_first_of(reserved) != std::string::npos;
    for (char c : text) {
        if (quote && (c == '"' || c == '`' || c == '$' || c == '\\'))
            argument += '\\';
        argument += c;
        if (c == '%')
            argument += '%';
    }
    return quote ? '"' + argument + '"' : argument;
}

// The entry's values are strings in which a backslash is itself escaped.
std::string escapedValue(const std::string& value)
{
    // Doubles the backslashes execArgument added as well: \$ becomes \\$, and one backslash in a
    // path ends up as four.
    std::string out;
    for (char c : value) {
        if (c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

void requireProgram(const fs::path& program, const char* role)
{
    // The directory test is needed beside access, because X_OK on a folder only means it may be
    // searched.
    if (program.empty() || !program.is_absolute() || ::access(program.c_str(), X_OK) != 0 || fs::is_directory(program))
        throw QueueError(std::string("the ") + role + " " + program.string() +
                         " is not a program (the session agent's autostart entry names it)");
}

} // namespace

fs::path systemAutostartFolder()
{
    // The first folder of the list is the one of most weight; an entry there is seen by all.
    if (const char* dirs = std::getenv("XDG_CONFIG_DIRS"); dirs && *dirs) {
        // Without a colon find gives npos and substr takes the whole list. A relative first folder
        // leads to the default below, not to the second folder of the list.
        const std::string_view list(dirs);
        const fs::path first(std::string(list.substr(0, list.find(':'))));
        if (first.is_absolute())
            return first / "autostart";
    }
    return "/etc/xdg/autostart";
}

std::string autostartEntry(const AgentPrograms& programs)
{
    const std::string exec = execArgument(programs.agent) + " --gui " + execArgument(programs.desktopProgram) +
                             " --docevent " + execArgument(programs.docEvent) + " --starter " +
                             execArgument(programs.starter);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vellomar session agent\n"
           "Comment=Opens mailings printed to the Vellomar queue in the desktop program\n"
           "Exec=" +
           escapedValue(exec) +
           "\n"
           "Terminal=false\n"
           "NoDisplay=true\n";
}

void writeAutostartEntry(const fs::path& folder, const AgentPrograms& programs)
{
    // All four are checked before anything is written, so a wrong path leaves an existing entry as
    // it was.
    requireProgram(programs.agent, "session agent");
    requireProgram(programs.desktopProgram, "desktop program");
    requireProgram(programs.docEvent, "document-event program");
    requireProgram(programs.starter, "starter");
    const std::string text = autostartEntry(programs);
    const fs::path target = folder / AUTOSTART_ENTRY;
    // Staged in the target's own folder, so the rename stays on one file system and replaces the
    // old entry in one step.
    const fs::path staged = target.string() + ".new";
    std::error_code error;
    fs::create_directories(folder, error);
    if (!error) {
        std::ofstream out(staged, std::ios::binary | std::ios::trunc);
        out << text;
        // Closed before the check, since buffered text may fail only when it is flushed; the
        // stream's state then covers opening, writing and closing.
        out.close();
        if (!out)
            error = std::make_error_code(std::errc::io_error);
    }
    // Set before the rename and whatever the umask, so the entry is readable for other users from
    // the moment it appears.
    if (!error)
        fs::permissions(staged, fs::perms(0644), error);
    if (!error)
        fs::rename(staged, target, error);
    if (error) {
        // A separate code, so that the cleanup does not overwrite the error reported below.
        std::error_code ignored;
        fs::remove(staged, ignored);
        throw QueueError("cannot write the session agent's autostart entry " + target.string() + ": " +
                         error.message());
    }
}

void removeAutostartEntry(const fs::path& folder)
{
    std::error_code error;
    // Removing a file that is not there sets no error, so a repeated removal succeeds.
    fs::remove(folder / AUTOSTART_ENTRY, error);
    if (error)
        throw QueueError("cannot remove the session agent's autostart entry " + (folder / AUTOSTART_ENTRY).string() +
                         ": " + error.message());
}

} // namespace vlcups

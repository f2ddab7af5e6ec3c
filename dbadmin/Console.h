#pragma once

#include "platform/console/TerminalMode.h"

#include <mutex>
#include <ostream>
#include <string>

namespace dbadmin {

// The tool's console: the one message routine, the one-line status display and the
// closing countdown, with the process-wide state they share (whether colours are
// written, the length of the open status line, the number of errors reported). Every
// message also goes to the log. Procedures call it from connection threads and the
// control handler from the signal thread, so each call holds one mutex.
class Console {
public:
    // The escape sequences, behind the escape character.
    static constexpr const char* RESET = "\x1b[39;49m";
    static constexpr const char* RED = "\x1b[31;40m";
    static constexpr const char* YELLOW = "\x1b[93;40m";
    static constexpr const char* GREEN = "\x1b[32;40m";

    Console(std::ostream& out, bool useColours);
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    // The program's console on standard output; colours when it is a terminal that
    // takes them.
    static Console& inst();

    bool useColours() const noexcept { return useColours_; }
    int errorCount() const;
    // Writes the sequence when colours are in use.
    void colour(const char* sequence);
    // Writes the text as it is (no log line).
    void write(const std::string& text);

    void reportMsg(const std::string& msg, const std::string& detail, bool lineEnd, bool error);
    void showStatus(const std::string& text, bool raw);
    void showStatusEnd(const std::string& text, bool lineEnd, bool raw);
    // Counts down, showing the seconds left; any key ends it, ESC pauses it until a key
    // comes. Without a keyboard nothing is shown and a log line says so.
    void exitCountdown(int seconds, platform::console::TerminalMode& terminal);

private:
    void reportLocked(const std::string& msg, const std::string& detail, bool lineEnd, bool error);
    void statusLocked(const std::string& text, bool raw);
    void flush();

    mutable std::recursive_mutex mutex_;
    std::ostream& out_;
    const bool useColours_;
    std::size_t statusLineLength_ = 0;
    int errorCount_ = 0;
};

// The tool's message routine and status line on the program's console.
void reportMsg(const std::string& msg, const std::string& detail = {}, bool lineEnd = true, bool error = false);
void showStatus(const std::string& text, bool raw = false);
void showStatusEnd(const std::string& text, bool lineEnd = true, bool raw = false);

} // namespace dbadmin

#pragma once

#include <mutex>
#include <optional>

#include <termios.h>

namespace platform::console {

// The terminal attributes of standard input as they were before a program changed
// them, kept where both the thread that changed them and the control-signal thread can
// put them back. One instance per program, shared by reference.
class TerminalMode {
public:
    TerminalMode() = default;
    TerminalMode(const TerminalMode&) = delete;
    TerminalMode& operator=(const TerminalMode&) = delete;

    // Switches standard input to raw mode (no echo, no line buffering, no signal keys
    // turned into characters: Ctrl+C still interrupts), remembering the attributes
    // before. False when standard input is not a terminal or the switch failed.
    bool enterRaw();
    // Puts the remembered attributes back (any thread); nothing when none are kept.
    void restore();

private:
    std::mutex mutex_;
    std::optional<termios> saved_;
};

} // namespace platform::console

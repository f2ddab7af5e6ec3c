#pragma once

#include "platform/console/TerminalMode.h"

#include <optional>

namespace platform::console {

// The keyboard of a console program: while it lives, standard input is in raw mode so
// that single key presses can be polled without waiting; the terminal is restored when
// it ends, however the scope is left. Without a terminal on standard input there is no
// keyboard: available() is false and no key is ever waiting.
class KeyReader {
public:
    explicit KeyReader(TerminalMode& mode);
    ~KeyReader();
    KeyReader(const KeyReader&) = delete;
    KeyReader& operator=(const KeyReader&) = delete;

    bool available() const noexcept { return raw_; }
    // True when a key press can be read now (never blocks).
    bool keyWaiting() const;
    // What readKey gives for a terminal that hung up.
    static constexpr unsigned char HANG_UP = 0;

    // The next key press, or nothing when none is waiting.
    std::optional<unsigned char> readKey();
    // Discards every key press not yet read.
    void flush();

private:
    TerminalMode& mode_;
    bool raw_ = false;
};

} // namespace platform::console

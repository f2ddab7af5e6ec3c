// Platform: the console password prompt.
#include "shared/foundation/Platform.h"

#include <csignal>
#include <cstdio>
#include <iostream>

#include <termios.h>
#include <unistd.h>

namespace {

// Puts the terminal on standard input into unechoed, unbuffered mode and restores the
// previous mode however the read ends. Signal keys are read as characters, so that an
// interrupt can restore the echo before it is delivered.
class NoEchoTerminal {
public:
    NoEchoTerminal()
    {
        if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &saved_) != 0)
            return;
        termios raw = saved_;
        raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON | ISIG));
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        active_ = tcsetattr(STDIN_FILENO, TCSAFLUSH, &raw) == 0;
    }
    ~NoEchoTerminal() { restore(); }
    NoEchoTerminal(const NoEchoTerminal&) = delete;
    NoEchoTerminal& operator=(const NoEchoTerminal&) = delete;

    bool active() const { return active_; }
    void restore()
    {
        if (active_)
            tcsetattr(STDIN_FILENO, TCSADRAIN, &saved_);
        active_ = false;
    }

private:
    termios saved_{};
    bool active_ = false;
};

constexpr int CTRL_C = 0x03;
constexpr int BACKSPACE = 0x08;
constexpr int DEL = 0x7F;

} // namespace

std::string Platform::readPassCin(const std::string& prompt) const
{
    NoEchoTerminal terminal;
    std::cout << prompt << std::flush;

    std::string text;
    for (;;) {
        const int c = std::cin.get();
        if (c == std::char_traits<char>::eof() || c == '\r' || c == '\n')
            break;
        if (c == CTRL_C && terminal.active()) {
            // Interrupt as the user asked, with the echo back on.
            terminal.restore();
            std::cout << std::endl;
            std::raise(SIGINT);
            break;
        }
        if (c == BACKSPACE || c == DEL) {
            // One whole character: its continuation bytes (10xxxxxx) and its lead byte.
            while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
                text.pop_back();
            if (!text.empty())
                text.pop_back();
            continue;
        }
        text += static_cast<char>(c);
    }
    std::cin.clear();
    std::cout << std::endl;
    return text;
}

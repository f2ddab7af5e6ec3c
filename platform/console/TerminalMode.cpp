/*
 * Switches standard input to raw mode and back under one mutex; a filled saved_ means raw mode is
 * on.
 */
#include "platform/console/TerminalMode.h"

#include <unistd.h>

namespace platform::console {

bool TerminalMode::enterRaw()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (saved_)
        return true;
    termios before{};
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &before) != 0)
        return false;
    termios raw = before;
    raw.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL | ICANON));
    // With both at 0 a read returns at once, even with no bytes.
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0)
        return false;
    // Kept only once the switch worked, so restore has nothing to undo after a failed one.
    saved_ = before;
    return true;
}

void TerminalMode::restore()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!saved_)
        return;
    tcsetattr(STDIN_FILENO, TCSANOW, &*saved_);
    saved_.reset();
}

} // namespace platform::console

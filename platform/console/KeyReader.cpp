#include "platform/console/KeyReader.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace platform::console {

KeyReader::KeyReader(TerminalMode& mode) : mode_(mode), raw_(mode.enterRaw()) {}

KeyReader::~KeyReader()
{
    if (raw_)
        mode_.restore();
}

bool KeyReader::keyWaiting() const
{
    if (!raw_)
        return false;
    pollfd in{STDIN_FILENO, POLLIN, 0};
    // A terminal that hung up counts as a key, so that nobody waits for one forever.
    return poll(&in, 1, 0) == 1 && (in.revents & (POLLIN | POLLHUP | POLLERR));
}

std::optional<unsigned char> KeyReader::readKey()
{
    if (!keyWaiting())
        return std::nullopt;
    unsigned char key = 0;
    if (read(STDIN_FILENO, &key, 1) != 1)
        return HANG_UP;
    return key;
}

void KeyReader::flush()
{
    if (raw_)
        tcflush(STDIN_FILENO, TCIFLUSH);
}

} // namespace platform::console

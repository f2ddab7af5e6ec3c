/*
 * Judges the standard streams by isatty and the TERM variable; nothing is cached, so each call
 * asks again.
 */
#include "platform/console/TerminalCaps.h"

#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace platform::console {

bool stdoutTakesColours()
{
    if (!isatty(STDOUT_FILENO))
        return false;
    const char* term = std::getenv("TERM");
    return term && *term && std::strcmp(term, "dumb") != 0;
}

bool stdinIsTerminal()
{
    return isatty(STDIN_FILENO) != 0;
}

} // namespace platform::console

#pragma once

namespace platform::console {

// True when escape sequences for colours may be written to standard output: it is a
// terminal, and TERM is set, not empty and not "dumb". A pipe or a file gets plain text.
bool stdoutTakesColours();

// True when standard input is a terminal, so that key presses can be read from it.
bool stdinIsTerminal();

} // namespace platform::console

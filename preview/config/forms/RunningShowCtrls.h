#pragma once

#include <cstddef>

// Whether the running user's show_ctrls switch at bit is on (the App part the program
// keeps in g_cfgApp). Without a part every switch counts as on; a bit past the set's end
// as off.
bool runningUserShows(std::size_t bit);

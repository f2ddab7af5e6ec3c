#pragma once
// The two base folders under which every program and library of the product keeps its files,
// for the service side and the printing side alike (the printing side links nothing of the
// service side, so the rule lives here once). A relative or empty variable is ignored as if it
// were unset, the freedesktop base-directory rule: nothing ever writes relative to the working
// folder of whatever process it runs in.

#include <string>

namespace platform {

// Machine-wide data: $VL_PROGRAMDATA, else /var/lib.
std::string programDataFolder();

// The user's own data: $VL_LOCALAPPDATA, else $XDG_DATA_HOME, else <home>/.local/share, where
// home is $HOME or else the account's home folder. Empty when no absolute home folder is known.
std::string localAppDataFolder();

} // namespace platform

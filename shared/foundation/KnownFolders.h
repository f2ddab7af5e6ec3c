#pragma once

#include <boost/filesystem/path.hpp>

// The two base folders under which the product keeps its files. Both are always
// absolute: a relative value in an environment variable is ignored, as the XDG rules
// ask, so a program never writes relative to whatever folder it was started in.
namespace knownFolders {

// Machine-wide data: $VL_PROGRAMDATA, else /var/lib.
boost::filesystem::path programData();

// The user's own data: $VL_LOCALAPPDATA, else $XDG_DATA_HOME, else <home>/.local/share,
// where home is $HOME or the account's home folder. Throws std::runtime_error when no
// absolute home folder can be found.
boost::filesystem::path localAppData();

} // namespace knownFolders

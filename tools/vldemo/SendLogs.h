#pragma once
// The log upload as the desktop program asks for it.

#include "shared/ipc/SvcProxy.h"

#include <boost/filesystem/path.hpp>

#include <ostream>
#include <string>

namespace vldemo {

// Sends the zip archive as the user's logs (SendLogs) and prints each progress message
// as "<percent>% <text>" until the stream ends. True when the last line before the end
// is "Success. ..."; throws std::runtime_error when the file cannot be read, the command
// fails in transit or the stream does not end within two minutes.
bool sendLogs(Ipc::SvcProxy& proxy, const boost::filesystem::path& zip, const std::string& user, std::ostream& out);

} // namespace vldemo

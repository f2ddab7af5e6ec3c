#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace vlprn {

// Exit codes of the starter (the negative ones reach the parent as 256 + code).
inline constexpr int STARTER_DONE = 0;
inline constexpr int STARTER_JOB_GONE = 1;
inline constexpr int STARTER_TOO_FEW_ARGUMENTS = 2;
inline constexpr int STARTER_NO_WAIT_OBJECT = 254;
inline constexpr int STARTER_NO_ANNOUNCE_OBJECT = -1;
inline constexpr int STARTER_TOO_MANY_ARGUMENTS = -11;

inline constexpr std::chrono::milliseconds STARTER_SLICE{60000};

// VLStarter job-id printer-name gui-path [cfg-id]: announces itself on the job's
// semaphore, waits in slices while the job exists, and starts the desktop program on the
// mailing id the print processor handed over. `args` excludes the program name.
int runStarter(const std::vector<std::string>& args, std::chrono::milliseconds slice);

// The desktop program's argument vector: the gui path without surrounding quotes, then
// "-cfg" and the id when one is given, then the mailing id.
std::vector<std::string> desktopArguments(const std::string& guiPath, const std::string& cfgId,
                                          const std::string& packId);

} // namespace vlprn

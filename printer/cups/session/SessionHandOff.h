#pragma once
// The desktop hand-off of a job printed through the queue. cupsd runs the backend outside the
// user's graphical session, so the session side is a small agent the session starts
// (vl_session_agent): it listens on a socket in the user's runtime folder
// ($XDG_RUNTIME_DIR/vellomar/desktop.sock; the folder is the user's own, mode 0700, so no one
// else can reach it) and plays the document-event role for a job the backend names, starting
// the starter, and so the desktop program, with the session's display.

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace vlcups {

// The agent's socket in a runtime folder.
std::filesystem::path agentSocket(const std::filesystem::path& runtimeFolder);

// A user's runtime folder: <root>/<uid>, where root is $VL_USER_RUNTIME_ROOT or /run/user.
std::filesystem::path runtimeFolderOf(uid_t uid);

// The request line for a job and its answer when the starter took the job.
std::string handOffRequest(std::uint32_t jobId, const std::string& printer, const std::string& cfgId);
inline constexpr const char* HANDED_OFF = "announced";

struct HandOffRequest {
    std::uint32_t jobId = 0;
    std::string printer;
    std::string cfgId;
};
// Nothing when the line is not a request.
std::optional<HandOffRequest> parseHandOffRequest(const std::string& line);

// Asks the user's session agent to take the job before it is captured. Empty when it did;
// otherwise why not (no session, no agent, or the agent's refusal) — the mailing then stays
// in "new" without the desktop program.
std::string handOffToSession(uid_t uid, std::uint32_t jobId, const std::string& printer, const std::string& cfgId);

} // namespace vlcups

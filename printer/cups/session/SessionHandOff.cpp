/*
 * Carries a print job from the backend's side to the agent in the user's session, as one
 * tab-separated line over a control socket. handOffToSession checks the user's runtime folder,
 * sends the line built by handOffRequest and turns the reply into an empty string or a reason.
 * parseHandOffRequest is the receiving half, so it and handOffRequest must agree on verb, field
 * order and separator.
 */
#include "printer/cups/session/SessionHandOff.h"

#include "printer/spoolrun/ControlSocket.h"

#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>

namespace vlcups {

namespace {

// Nothing escapes this character: a tab inside a printer name would give five fields, and the
// parser would turn the line down.
constexpr char FIELD = '\t';
constexpr const char* VERB = "hand-off";

} // namespace

std::filesystem::path agentSocket(const std::filesystem::path& runtimeFolder)
{
    return runtimeFolder / "vellomar" / "desktop.sock";
}

std::filesystem::path runtimeFolderOf(uid_t uid)
{
    const char* root = std::getenv("VL_USER_RUNTIME_ROOT");
    return std::filesystem::path(root && *root ? root : "/run/user") / std::to_string(uid);
}

std::string handOffRequest(std::uint32_t jobId, const std::string& printer, const std::string& cfgId)
{
    return std::string(VERB) + FIELD + std::to_string(jobId) + FIELD + printer + FIELD + cfgId;
}

std::optional<HandOffRequest> parseHandOffRequest(const std::string& line)
{
    std::vector<std::string> fields(1);
    for (char c : line) {
        if (c == FIELD)
            fields.emplace_back();
        else
            fields.back() += c;
    }
    // The last field may be empty, as in "hand-off, 12, Vellomar, nothing", but its separator must
    // still be there to make four.
    if (fields.size() != 4 || fields[0] != VERB || fields[2].empty())
        return std::nullopt;
    HandOffRequest request;
    const std::string& job = fields[1];
    const auto [end, error] = std::from_chars(job.data(), job.data() + job.size(), request.jobId);
    // The whole field must be a number from 1 to 4294967295: "12x" stops early, "4294967296"
    // overflows, and 0 is refused separately.
    if (job.empty() || error != std::errc() || end != job.data() + job.size() || request.jobId == 0)
        return std::nullopt;
    request.printer = fields[2];
    request.cfgId = fields[3];
    return request;
}

std::string handOffToSession(uid_t uid, std::uint32_t jobId, const std::string& printer, const std::string& cfgId)
{
    const std::filesystem::path folder = runtimeFolderOf(uid);
    struct stat info {};
    if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        return "the user has no session (no runtime folder " + folder.string() + ")";
    // Any group or other permission bit disqualifies the folder: 0700 & 077 is 0, while 0750 & 077
    // leaves 050.
    if (info.st_uid != uid || (info.st_mode & 077) != 0)
        return "the runtime folder " + folder.string() + " is not the user's own";
    const std::filesystem::path socket = agentSocket(folder);
    const auto answer = spoolrun::sendControl(socket, handOffRequest(jobId, printer, cfgId));
    if (!answer)
        return "no session agent listens on " + socket.string();
    if (*answer != HANDED_OFF)
        return "the session agent refused the job: " + *answer;
    return {};
}

} // namespace vlcups

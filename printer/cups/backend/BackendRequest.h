#pragma once
// What cupsd asks of the vellomar backend: its command line (job id, user, title, copies,
// options and, when given, the document's file) and the variables it keeps when it runs the
// job as the job's user.

#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vlcups {

// A request the backend cannot serve; the text is the line cupsd logs.
class RequestError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct BackendRequest {
    unsigned jobId = 0;
    std::string user;
    std::string title;
    unsigned copies = 1;
    std::string options;
    // The document's file; none when cupsd sends it on standard input.
    std::optional<std::filesystem::path> file;
};

// The device line the backend prints when cupsd lists devices (run without arguments).
std::string deviceLine();

// Reads argv[1..] as cupsd passes them: 5 or 6 arguments. Throws RequestError.
BackendRequest parseRequest(const std::vector<std::string>& args);

// The variables the backend passes on to the job's user from its own environment (set by
// cupsd's SetEnv): VL_PROGRAMDATA, VL_SPOOL_ROOT, VL_LIB_DIR and VL_USER_RUNTIME_ROOT (where the
// users' runtime folders are, default /run/user); only these, each only when set. The
// per-user folder is the user's own: VL_LOCALAPPDATA is never passed on (one value would
// give every user the same folder); when VL_USER_DATA_ROOT names an absolute folder, the
// user's is <VL_USER_DATA_ROOT>/<user name>, otherwise the one of the user's home.
std::map<std::string, std::string> keptEnvironment(const std::map<std::string, std::string>& environment,
                                                   const std::string& userName);

} // namespace vlcups

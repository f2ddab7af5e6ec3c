/*
 * Turns the backend's argument list into a checked BackendRequest and picks the environment
 * variables that go on to the job's user. Both work on their arguments alone: nothing here reads
 * the process's own environment or opens the job's file. Arguments that do not fit end in a
 * RequestError.
 */
#include "printer/cups/backend/BackendRequest.h"

#include <charconv>

namespace vlcups {

namespace {

unsigned positiveNumber(const std::string& text, const char* what)
{
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first character it cannot use, so "12x" gives 12 and only
    // the end check refuses it; empty text, "-1" and overflow set the error.
    if (error != std::errc() || end != text.data() + text.size() || value == 0)
        throw RequestError(std::string("the ") + what + " is not a positive number: \"" + text + "\"");
    return value;
}

} // namespace

std::string deviceLine()
{
    return "direct vellomar \"Vellomar\" \"Vellomar mailing printer\"";
}

BackendRequest parseRequest(const std::vector<std::string>& args)
{
    if (args.size() != 5 && args.size() != 6)
        throw RequestError("usage: vellomar job-id user title copies options [file]");
    BackendRequest request;
    request.jobId = positiveNumber(args[0], "job id");
    request.user = args[1];
    if (request.user.empty())
        throw RequestError("the job has no user");
    request.title = args[2];
    request.copies = positiveNumber(args[3], "number of copies");
    request.options = args[4];
    if (args.size() == 6)
        request.file = args[5];
    return request;
}

std::map<std::string, std::string> keptEnvironment(const std::map<std::string, std::string>& environment,
                                                   const std::string& userName)
{
    std::map<std::string, std::string> kept;
    for (const char* name : {"VL_PROGRAMDATA", "VL_SPOOL_ROOT", "VL_LIB_DIR", "VL_USER_RUNTIME_ROOT"})
        if (auto it = environment.find(name); it != environment.end())
            kept.emplace(*it);
    // With "/srv/vl" and the user "anna" this gives "/srv/vl/anna"; an empty or relative root adds
    // nothing.
    if (auto root = environment.find("VL_USER_DATA_ROOT");
        root != environment.end() && !root->second.empty() && root->second.front() == '/')
        kept.emplace("VL_LOCALAPPDATA", (std::filesystem::path(root->second) / userName).string());
    return kept;
}

} // namespace vlcups

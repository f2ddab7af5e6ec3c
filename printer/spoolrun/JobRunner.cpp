/*
 * Runs a job from open to close in one call, deletes it from the spool folder, and changes the
 * owner of its files; a print processor that refuses the job shows in the RunResult, not as an
 * exception.
 */
#include "printer/spoolrun/JobRunner.h"

#include "printer/platform/LastError.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace spoolrun {

RunResult runJob(prn::Printer& printer, std::uint32_t jobId, const RunOptions& options)
{
    JobRun run(printer, jobId, options.onRunning);
    return run.finish(options.stop);
}

bool removeJob(prn::Printer& printer, std::uint32_t jobId)
{
    if (!printer.job(jobId) || printer.setJob(jobId, nullptr, prn::JOB_CONTROL_DELETE))
        return true;
    std::fprintf(stderr, "cannot remove job %u (error %u)\n", jobId, prn::getLastError());
    return false;
}

void handJobToUser(const prn::Printer& printer, std::uint32_t jobId, const passwd& user)
{
    const std::filesystem::path folder = printer.jobFolder(jobId);
    // lchown changes a symbolic link itself, not its target. The loop below does not descend into
    // subfolders, and a failure leaves the entries already handed over with the user.
    const auto give = [&](const std::filesystem::path& path) {
        if (::lchown(path.c_str(), user.pw_uid, user.pw_gid) != 0)
            throw std::runtime_error("cannot hand " + path.string() + " to " + user.pw_name);
    };
    give(folder);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        give(entry.path());
}

} // namespace spoolrun

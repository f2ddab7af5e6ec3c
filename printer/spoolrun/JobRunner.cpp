#include "printer/spoolrun/JobRunner.h"

#include "printer/platform/LastError.h"

#include <fcntl.h>
#include <sys/stat.h>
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
    const auto give = [&](const std::filesystem::path& path) {
        if (::lchown(path.c_str(), user.pw_uid, user.pw_gid) != 0)
            throw std::runtime_error("cannot hand " + path.string() + " to " + user.pw_name);
    };
    give(folder);
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        give(entry.path());
    const std::filesystem::path documents = printer.folder() / "documents.log";
    const int fd = ::open(documents.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    const bool shared = fd >= 0 && ::fchmod(fd, 0666) == 0;
    if (fd >= 0)
        ::close(fd);
    if (!shared)
        throw std::runtime_error("cannot share " + documents.string());
}

} // namespace spoolrun

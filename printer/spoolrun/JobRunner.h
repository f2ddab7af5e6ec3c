#pragma once
// A job of the spool folder run whole through its printer's print processor (JobRun), and the
// job's removal afterwards.

#include "printer/platform/Spooler.h"
#include "printer/spoolrun/JobRun.h"

#include <pwd.h>

#include <atomic>
#include <cstdint>
#include <functional>

namespace spoolrun {

struct RunOptions {
    // Called once the print thread is about to start (the control socket listens).
    std::function<void(std::uint32_t jobId)> onRunning;
    // When it becomes true while the job prints, the job is cancelled as a spooler cancels
    // it (checked every few milliseconds); null: no such request.
    const std::atomic<bool>* stop = nullptr;
};

// Throws std::runtime_error when the job, its printer or its print processor is missing.
RunResult runJob(prn::Printer& printer, std::uint32_t jobId, const RunOptions& options = {});

// Removes a job its print processor has finished with, whatever the result; a job already
// gone is fine. False (with a line on stderr) when it stays.
bool removeJob(prn::Printer& printer, std::uint32_t jobId);

// Hands what the job's print processor touches to the job's user: the job's folder (data,
// status, its lock, control socket), which no other user can enter. Throws on failure.
void handJobToUser(const prn::Printer& printer, std::uint32_t jobId, const passwd& user);

} // namespace spoolrun

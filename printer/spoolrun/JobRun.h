#pragma once
// One job of the spool folder run through its printer's print processor, as a spooler runs
// it: opened, printed on a print thread of its own while commands may come (the job's control
// socket, cancel()), closed. The job's data may still be written while it runs (printing while
// spooling): the print processor then reads it as it comes.

#include "printer/platform/Library.h"
#include "printer/platform/Spooler.h"
#include "printer/procdll/include/vl_printproc_abi.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace spoolrun {

class ControlServer;

struct RunResult {
    bool opened = false;
    bool printed = false;
    // The print processor's last error when it failed to open or to print.
    std::uint32_t lastError = 0;
};

class JobRun {
public:
    // Opens the print processor on the job and, when it opened, starts printing; `onRunning`
    // is called just before (the control socket listens by then). Throws std::runtime_error
    // when the job, its printer or its print processor is missing.
    JobRun(const prn::Printer& printer, std::uint32_t jobId, const std::function<void(std::uint32_t)>& onRunning = {});
    // A run not finished is cancelled, waited for and closed.
    ~JobRun();
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    // True while the print processor works on the job.
    bool running() const noexcept { return thread_.joinable() && !ended_; }
    // Cancels the job in the print processor, as a spooler does when its job is deleted; once.
    void cancel();
    // Waits until the print processor is done with the job, cancelling it once `stop` becomes
    // true (asked every few milliseconds), and closes it. Called again, it gives the same result.
    RunResult finish(const std::atomic<bool>* stop = nullptr);

private:
    struct Exports {
        VL_OpenPrintProcessor_fn open;
        VL_PrintDocumentOnPrintProcessor_fn print;
        VL_ControlPrintProcessor_fn control;
        VL_ClosePrintProcessor_fn close;
        VL_PrintProcessorLastError_fn lastError;
    };

    std::string command(const std::string& line);
    void releaseWaitingReader() const;

    std::optional<prn::Library> library_;
    Exports exports_{};
    // What the open data points to lives as long as the run.
    std::string deviceMode_;
    std::u16string datatype_, parameters_, document_, printerName_, dataName_;
    std::filesystem::path dataPath_;
    void* handle_ = nullptr;
    RunResult result_;
    bool cancelled_ = false;
    std::atomic<bool> ended_{false};
    std::unique_ptr<ControlServer> control_;
    std::thread thread_;
};

} // namespace spoolrun

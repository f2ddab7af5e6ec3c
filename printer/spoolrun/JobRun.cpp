/*
 * Runs one spooled job through the print processor library its printer names. The constructor
 * loads the library, opens the job and starts a print thread; meanwhile the control socket and
 * cancel() send commands to the same handle, and finish() waits, then closes it. The print thread
 * fills result_ before it sets ended_, and finish() reads the result only after that flag and the
 * join. A null handle_ means there is nothing to wait for: the open failed or finish() has already
 * closed it.
 */
#include "printer/spoolrun/JobRun.h"

#include "printer/spoolrun/ControlSocket.h"

#include "printer/platform/WideText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <map>
#include <optional>
#include <stdexcept>

namespace spoolrun {

namespace {

constexpr auto STOP_POLL = std::chrono::milliseconds(20);

template <class F>
F bind(const prn::Library& library, const char* name)
{
    auto* symbol = reinterpret_cast<F>(library.symbol(name));
    if (!symbol)
        throw std::runtime_error(std::string("the print processor lacks ") + name);
    return symbol;
}

// Names match exactly and in lower case; other text must be a whole decimal number that fits 32
// bits. "5" gives 5, while "5x", "-1", "Pause" and "4294967296" give nothing.
std::optional<std::uint32_t> controlCode(const std::string& command)
{
    static const std::map<std::string, std::uint32_t> names{
        {"pause", prn::JOB_CONTROL_PAUSE},   {"resume", prn::JOB_CONTROL_RESUME}, {"cancel", prn::JOB_CONTROL_CANCEL},
        {"restart", prn::JOB_CONTROL_RESTART}, {"delete", prn::JOB_CONTROL_DELETE}};
    if (auto it = names.find(command); it != names.end())
        return it->second;
    std::uint32_t value = 0;
    const char* end = command.data() + command.size();
    auto [at, error] = std::from_chars(command.data(), end, value);
    if (command.empty() || error != std::errc() || at != end)
        return std::nullopt;
    return value;
}

} // namespace

JobRun::JobRun(const prn::Printer& printer, std::uint32_t jobId, const std::function<void(std::uint32_t)>& onRunning)
{
    const auto job = printer.job(jobId);
    const auto info = printer.info2();
    if (!job || !info)
        throw std::runtime_error("the job or its printer is gone");
    library_ = prn::Library::load(prn::toUtf8(info->printProcessorFile));
    if (!library_)
        throw std::runtime_error("cannot load the print processor " + prn::toUtf8(info->printProcessorFile));
    // Filled by position, so the order has to follow the fields of Exports. A missing export
    // throws here, before the job is opened.
    exports_ = {bind<VL_OpenPrintProcessor_fn>(*library_, "OpenPrintProcessor"),
                bind<VL_PrintDocumentOnPrintProcessor_fn>(*library_, "PrintDocumentOnPrintProcessor"),
                bind<VL_ControlPrintProcessor_fn>(*library_, "ControlPrintProcessor"),
                bind<VL_ClosePrintProcessor_fn>(*library_, "ClosePrintProcessor"),
                bind<VL_PrintProcessorLastError_fn>(*library_, "VL_PrintProcessorLastError")};
    deviceMode_ = printer.jobDeviceMode(jobId).value_or(std::string());
    datatype_ = job->datatype;
    parameters_ = info->parameters;
    document_ = job->document;
    printerName_ = printer.name();
    dataName_ = prn::jobDataName(printerName_, jobId);
    dataPath_ = printer.jobDataPath(jobId);

    const VL_PRINTPROCESSOROPENDATA data{deviceMode_.empty() ? nullptr : deviceMode_.data(), datatype_.c_str(),
                                         parameters_.c_str(), document_.c_str(), jobId, nullptr,
                                         printerName_.c_str()};
    handle_ = exports_.open(printerName_.c_str(), &data);
    // A refused open does not throw: running() stays false and finish() returns this error at
    // once.
    if (!handle_) {
        result_.lastError = exports_.lastError();
        return;
    }
    result_.opened = true;
    try {
        control_ = std::make_unique<ControlServer>(printer.jobFolder(jobId) / "control.sock",
                                                   [this](const std::string& line) { return command(line); });
        if (onRunning)
            onRunning(jobId);
        // Started last, so when the socket or onRunning throws, no print is using the handle that
        // the catch block closes.
        thread_ = std::thread([this] {
            result_.printed = exports_.print(handle_, dataName_.c_str()) != 0;
            if (!result_.printed)
                result_.lastError = exports_.lastError();
            ended_ = true;
        });
    } catch (...) {
        // The destructor does not run when a constructor throws, so the handle is closed here,
        // once the socket whose handler uses it is gone.
        control_.reset();
        exports_.close(handle_);
        throw;
    }
}

JobRun::~JobRun()
{
    if (handle_) {
        cancel();
        finish();
    }
}

std::string JobRun::command(const std::string& line)
{
    const auto code = controlCode(line);
    if (!code)
        return "FALSE unknown command";
    if (exports_.control(handle_, *code))
        return "TRUE";
    return "FALSE " + std::to_string(exports_.lastError());
}

void JobRun::cancel()
{
    if (running() && !std::exchange(cancelled_, true))
        exports_.control(handle_, prn::JOB_CONTROL_CANCEL);
}

// A print processor whose job's data is a pipe no writer opened yet waits in its open: a
// writer that comes and goes lets it on to its next read, which ends at the cancel.
void JobRun::releaseWaitingReader() const
{
    struct stat data {};
    if (::lstat(dataPath_.c_str(), &data) != 0 || !S_ISFIFO(data.st_mode))
        return;
    // Without O_NONBLOCK this would hang until a reader opens the pipe. With it the open fails
    // while none is there, and finish() tries again at its next check.
    const int fd = ::open(dataPath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0)
        ::close(fd);
}

RunResult JobRun::finish(const std::atomic<bool>* stop)
{
    if (!handle_)
        return result_;
    while (!ended_) {
        if (stop && *stop)
            cancel();
        if (cancelled_)
            releaseWaitingReader();
        std::this_thread::sleep_for(STOP_POLL);
    }
    // The order matters: the socket's handler calls into handle_, so the server goes before the
    // close. Clearing handle_ makes later calls and the destructor stop at their null checks.
    thread_.join();
    control_.reset();
    exports_.close(std::exchange(handle_, nullptr));
    return result_;
}

} // namespace spoolrun

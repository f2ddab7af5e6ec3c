#include "printer/spoolrun/JobRunner.h"

#include "printer/spoolrun/ControlSocket.h"

#include "printer/platform/LastError.h"
#include "printer/platform/Library.h"
#include "printer/platform/WideText.h"
#include "printer/procdll/include/vl_printproc_abi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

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

RunResult runJob(prn::Printer& printer, std::uint32_t jobId, const RunOptions& options)
{
    const auto job = printer.job(jobId);
    const auto info = printer.info2();
    if (!job || !info)
        throw std::runtime_error("the job or its printer is gone");
    auto library = prn::Library::load(prn::toUtf8(info->printProcessorFile));
    if (!library)
        throw std::runtime_error("cannot load the print processor " + prn::toUtf8(info->printProcessorFile));
    const auto open = bind<VL_OpenPrintProcessor_fn>(*library, "OpenPrintProcessor");
    const auto print = bind<VL_PrintDocumentOnPrintProcessor_fn>(*library, "PrintDocumentOnPrintProcessor");
    const auto control = bind<VL_ControlPrintProcessor_fn>(*library, "ControlPrintProcessor");
    const auto close = bind<VL_ClosePrintProcessor_fn>(*library, "ClosePrintProcessor");
    const auto lastError = bind<VL_PrintProcessorLastError_fn>(*library, "VL_PrintProcessorLastError");

    const std::string deviceMode = printer.jobDeviceMode(jobId).value_or(std::string());
    VL_PRINTPROCESSOROPENDATA data{deviceMode.empty() ? nullptr : deviceMode.data(), job->datatype.c_str(),
                                   info->parameters.c_str(), job->document.c_str(), jobId, nullptr,
                                   printer.name().c_str()};
    RunResult result;
    void* handle = open(printer.name().c_str(), &data);
    if (!handle) {
        result.lastError = lastError();
        return result;
    }
    result.opened = true;
    {
        ControlServer server(printer.jobFolder(jobId) / "control.sock", [&](const std::string& command) {
            const auto code = controlCode(command);
            if (!code)
                return std::string("FALSE unknown command");
            if (control(handle, *code))
                return std::string("TRUE");
            return "FALSE " + std::to_string(lastError());
        });
        if (options.onRunning)
            options.onRunning(jobId);
        const std::u16string name = prn::jobDataName(printer.name(), jobId);
        std::atomic<bool> done{false};
        std::thread printThread([&] {
            result.printed = print(handle, name.c_str()) != 0;
            if (!result.printed)
                result.lastError = lastError();
            done = true;
        });
        // A stop request cancels the job once; the print thread then ends on its own.
        bool cancelled = false;
        while (!done) {
            if (options.stop && *options.stop && !cancelled) {
                control(handle, prn::JOB_CONTROL_CANCEL);
                cancelled = true;
            }
            std::this_thread::sleep_for(STOP_POLL);
        }
        printThread.join();
    }
    close(handle);
    return result;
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

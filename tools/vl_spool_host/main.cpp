// A spool host for development and tests: keeps printers and jobs in the spool folder
// ($VL_SPOOL_ROOT) and runs a job through the printer's print processor as a spooler does.
//
//   vl_spool_host add-printer --name P [--processor FILE] [--attributes N] [--set NAME=TYPE:VALUE]...
//   vl_spool_host submit --printer P --data FILE [--title T] [--datatype D] [--devmode FILE]
//   vl_spool_host run JOB
//   vl_spool_host control JOB pause|resume|cancel|restart|delete|<number>
//
// TYPE is sz, dword or binary (hex). `submit` prints the job id; `run` prints
// "result: TRUE|FALSE lasterror: N" and exits 0 only on TRUE.

#include "ControlSocket.h"

#include "printer/common/PrinterSettings.h"
#include "printer/platform/LastError.h"
#include "printer/platform/Library.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/WideText.h"
#include "printer/procdll/include/vl_printproc_abi.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int USAGE_ERROR = 64;
constexpr int FAILED = 1;

struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::uint32_t number(const std::string& text, const char* what)
{
    std::uint32_t value = 0;
    int base = text.starts_with("0x") ? 16 : 10;
    const char* begin = text.data() + (base == 16 ? 2 : 0);
    auto [end, error] = std::from_chars(begin, text.data() + text.size(), value, base);
    if (error != std::errc() || end != text.data() + text.size() || begin == end)
        throw UsageError(std::string(what) + " takes a number: " + text);
    return value;
}

std::string readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

// --name value pairs; --set may repeat.
std::multimap<std::string, std::string> options(const std::vector<std::string>& args, std::size_t from)
{
    std::multimap<std::string, std::string> out;
    for (std::size_t i = from; i < args.size(); i += 2) {
        if (!args[i].starts_with("--") || i + 1 >= args.size())
            throw UsageError("options come in pairs: " + args[i]);
        out.emplace(args[i].substr(2), args[i + 1]);
    }
    return out;
}

std::string required(const std::multimap<std::string, std::string>& o, const char* name)
{
    auto it = o.find(name);
    if (it == o.end())
        throw UsageError(std::string("--") + name + " is missing");
    return it->second;
}

std::string optional(const std::multimap<std::string, std::string>& o, const char* name, std::string fallback)
{
    auto it = o.find(name);
    return it == o.end() ? fallback : it->second;
}

prn::PrinterValue parseValue(const std::string& typed)
{
    const auto colon = typed.find(':');
    if (colon == std::string::npos)
        throw UsageError("--set takes NAME=TYPE:VALUE");
    const std::string type = typed.substr(0, colon);
    const std::string value = typed.substr(colon + 1);
    if (type == "sz")
        return prn::PrinterValue::text(prn::toUtf16(value));
    if (type == "dword")
        return prn::PrinterValue::dword(number(value, "a dword value"));
    if (type == "binary") {
        if (value.size() % 2)
            throw UsageError("binary values are hex");
        std::string bytes;
        for (std::size_t i = 0; i < value.size(); i += 2)
            bytes += static_cast<char>(number("0x" + value.substr(i, 2), "a hex byte"));
        return prn::PrinterValue{prn::ValueType::Binary, bytes};
    }
    throw UsageError("value types are sz, dword and binary");
}

int addPrinter(const std::vector<std::string>& args)
{
    const auto o = options(args, 1);
    prn::PrinterInfo2 info;
    info.printerName = prn::toUtf16(required(o, "name"));
    info.driverName = std::u16string(vlprn::DEFAULT_DRIVER_NAME);
    info.printProcessor = std::u16string(vlprn::DEFAULT_PRINT_PROCESSOR);
    info.printProcessorFile = prn::toUtf16(optional(o, "processor", VL_PRINTPROC_DEFAULT_FILE_NAME));
    info.attributes = number(optional(o, "attributes", "0"), "--attributes");
    std::map<std::u16string, prn::PrinterValue> values;
    for (auto [it, end] = o.equal_range("set"); it != end; ++it) {
        const auto equals = it->second.find('=');
        if (equals == std::string::npos || equals == 0)
            throw UsageError("--set takes NAME=TYPE:VALUE");
        values[prn::toUtf16(it->second.substr(0, equals))] = parseValue(it->second.substr(equals + 1));
    }
    if (!prn::Printer::install(info, values))
        throw std::runtime_error("cannot install the printer (error " + std::to_string(prn::getLastError()) + ")");
    return 0;
}

std::u16string currentUser()
{
    const passwd* pw = ::getpwuid(::geteuid());
    return prn::toUtf16(pw ? pw->pw_name : std::to_string(::geteuid()));
}

int submit(const std::vector<std::string>& args)
{
    const auto o = options(args, 1);
    auto printer = prn::Printer::open(prn::toUtf16(required(o, "printer")));
    if (!printer)
        throw std::runtime_error("no such printer: " + required(o, "printer"));
    const std::string dataFile = required(o, "data");
    prn::JobSubmission job;
    job.userName = currentUser();
    job.document = prn::toUtf16(optional(o, "title", std::filesystem::path(dataFile).filename().string()));
    job.datatype = prn::toUtf16(optional(o, "datatype", "NT EMF 1.008"));
    if (o.count("devmode"))
        job.deviceMode = readFile(required(o, "devmode"));
    const std::string data = readFile(dataFile);
    auto id = printer->addJob(job);
    if (!id)
        throw std::runtime_error("cannot add the job (error " + std::to_string(prn::getLastError()) + ")");
    std::ofstream(printer->jobDataPath(*id), std::ios::binary | std::ios::trunc) << data;
    std::printf("%u\n", *id);
    return 0;
}

template <class F>
F bind(const prn::Library& library, const char* name)
{
    auto* symbol = reinterpret_cast<F>(library.symbol(name));
    if (!symbol)
        throw std::runtime_error(std::string("the print processor lacks ") + name);
    return symbol;
}

// The job through the print processor: open, print on a print thread while the control
// socket takes commands, close, and removal of the job.
int runJob(prn::Printer& printer, std::uint32_t jobId)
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
    void* handle = open(printer.name().c_str(), &data);
    if (!handle) {
        std::printf("open failed lasterror: %u\n", lastError());
        return FAILED;
    }
    int printed = 0;
    std::uint32_t printError = 0;
    {
        spoolhost::ControlServer server(printer.jobFolder(jobId) / "control.sock", [&](const std::string& command) {
            static const std::map<std::string, std::uint32_t> names{
                {"pause", prn::JOB_CONTROL_PAUSE},     {"resume", prn::JOB_CONTROL_RESUME},
                {"cancel", prn::JOB_CONTROL_CANCEL},   {"restart", prn::JOB_CONTROL_RESTART},
                {"delete", prn::JOB_CONTROL_DELETE}};
            auto it = names.find(command);
            std::uint32_t code = 0;
            try {
                code = it != names.end() ? it->second : number(command, "a command");
            } catch (const UsageError&) {
                return std::string("FALSE unknown command");
            }
            if (control(handle, code))
                return std::string("TRUE");
            return "FALSE " + std::to_string(lastError());
        });
        std::printf("running %u\n", jobId);
        std::fflush(stdout);
        const std::u16string name = prn::jobDataName(printer.name(), jobId);
        std::thread printThread([&] {
            printed = print(handle, name.c_str());
            printError = lastError();
        });
        printThread.join();
    }
    close(handle);
    std::printf("result: %s lasterror: %u\n", printed ? "TRUE" : "FALSE", printed ? 0u : printError);
    return printed ? 0 : FAILED;
}

// The spooler removes a job its print processor has finished with, whatever the result.
void removeJob(prn::Printer& printer, std::uint32_t jobId)
{
    if (printer.job(jobId) && !printer.setJob(jobId, nullptr, prn::JOB_CONTROL_DELETE))
        std::fprintf(stderr, "vl_spool_host: cannot remove job %u (error %u)\n", jobId, prn::getLastError());
}

// What a job's print processor touches as the job's user: the job's folder (its data, its
// status, the control socket) becomes the user's, and the printer's record of documents
// takes appends from any user, since here no spooler service with rights of its own
// writes it. The job's removal stays with root.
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

// As root the job runs as its user, with that user's home, in a child process.
int runAsJobUser(prn::Printer& printer, std::uint32_t jobId)
{
    const auto job = printer.job(jobId);
    if (::geteuid() != 0 || !job || job->userName == currentUser()) {
        const int code = runJob(printer, jobId);
        removeJob(printer, jobId);
        return code;
    }
    const std::string user = prn::toUtf8(job->userName);
    const passwd* pw = ::getpwnam(user.c_str());
    if (!pw)
        throw std::runtime_error("the job's user does not exist: " + user);
    handJobToUser(printer, jobId, *pw);
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("cannot start the job's process");
    if (child == 0) {
        if (::initgroups(pw->pw_name, pw->pw_gid) != 0 || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0)
            ::_exit(FAILED);
        ::setenv("HOME", pw->pw_dir, 1);
        ::setenv("USER", pw->pw_name, 1);
        try {
            const int code = runJob(printer, jobId);
            std::fflush(stdout);
            ::_exit(code);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vl_spool_host: %s\n", e.what());
            ::_exit(FAILED);
        }
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    removeJob(printer, jobId);
    return WIFEXITED(status) ? WEXITSTATUS(status) : FAILED;
}

std::optional<prn::Printer> printerOfJob(std::uint32_t jobId)
{
    auto printer = prn::Printer::ofJob(jobId);
    if (!printer)
        throw std::runtime_error("no job " + std::to_string(jobId));
    return printer;
}

int run(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        throw UsageError("run takes a job id");
    const std::uint32_t jobId = number(args[1], "run");
    auto printer = printerOfJob(jobId);
    return runAsJobUser(*printer, jobId);
}

int controlJob(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        throw UsageError("control takes a job id and a command");
    const std::uint32_t jobId = number(args[1], "control");
    auto answer = spoolhost::sendControl(printerOfJob(jobId)->jobFolder(jobId) / "control.sock", args[2]);
    if (!answer) {
        std::fprintf(stderr, "vl_spool_host: job %u is not running\n", jobId);
        return FAILED;
    }
    std::printf("%s\n", answer->c_str());
    return answer->starts_with("TRUE") ? 0 : FAILED;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::map<std::string, int (*)(const std::vector<std::string>&)> commands{
        {"add-printer", addPrinter}, {"submit", submit}, {"run", run}, {"control", controlJob}};
    try {
        auto it = args.empty() ? commands.end() : commands.find(args[0]);
        if (it == commands.end())
            throw UsageError("commands: add-printer, submit, run, control");
        return it->second(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "vl_spool_host: %s\n", e.what());
        return USAGE_ERROR;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vl_spool_host: %s\n", e.what());
        return FAILED;
    }
}

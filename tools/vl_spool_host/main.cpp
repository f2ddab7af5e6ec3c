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

#include "printer/spoolrun/ControlSocket.h"
#include "printer/spoolrun/JobRunner.h"

#include "printer/common/PrinterSettings.h"
#include "printer/platform/LastError.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/WideText.h"
#include "printer/procdll/include/vl_printproc_abi.h"

#include <grp.h>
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
#include <vector>

namespace {

// Exit code for a malformed command line. It differs from FAILED, so a script can tell a wrong
// call from a job that did not print.
constexpr int USAGE_ERROR = 64;
constexpr int FAILED = 1;

// Thrown for a mistake in the arguments. Since it derives from std::runtime_error, main has to
// catch it before std::exception, or the exit code would be FAILED.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Reads an unsigned 32-bit number, decimal or with a lowercase "0x" prefix: "31" and "0x1f" both
// give 31. A sign, a blank, an empty text or a value above 4294967295 is a UsageError, in which
// `what` names the argument.
std::uint32_t number(const std::string& text, const char* what)
{
    std::uint32_t value = 0;
    int base = text.starts_with("0x") ? 16 : 10;
    const char* begin = text.data() + (base == 16 ? 2 : 0);
    auto [end, error] = std::from_chars(begin, text.data() + text.size(), value, base);
    // std::from_chars stops quietly at the first character it cannot use, so the end pointer is
    // compared as well: "12a" parses as 12 but ends before the "a" and is refused. A bare "0x"
    // leaves no digits and is refused too.
    if (error != std::errc() || end != text.data() + text.size() || begin == end)
        throw UsageError(std::string(what) + " takes a number: " + text);
    return value;
}

// Reads the file whole and in binary mode, so no byte is translated. An empty file gives an empty
// string.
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
    // `from` skips the command name. Names and values alternate strictly, so a value may itself
    // begin with "--", while a last name without a value is refused.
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

// The fallback stands in for an absent option; an option given with an empty value keeps that
// empty value.
std::string optional(const std::multimap<std::string, std::string>& o, const char* name, std::string fallback)
{
    auto it = o.find(name);
    return it == o.end() ? fallback : it->second;
}

prn::PrinterValue parseValue(const std::string& typed)
{
    // Splits at the first colon, so the value may hold more of them: "sz:a:b" is the text "a:b".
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
        // Each pair of digits goes through number() with "0x" in front, which selects base 16:
        // "1f" becomes the byte 31. A pair with a non-hex character fails there as a UsageError,
        // and an empty value gives zero bytes.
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
    // equal_range walks the repeated --set options in command-line order, so when a name occurs
    // twice the later value replaces the earlier one.
    for (auto [it, end] = o.equal_range("set"); it != end; ++it) {
        // The first "=" ends the name, so the value may contain further ones. Position 0 would
        // mean an empty name and is refused.
        const auto equals = it->second.find('=');
        if (equals == std::string::npos || equals == 0)
            throw UsageError("--set takes NAME=TYPE:VALUE");
        values[prn::toUtf16(it->second.substr(0, equals))] = parseValue(it->second.substr(equals + 1));
    }
    if (!prn::Printer::install(info, values))
        throw std::runtime_error("cannot install the printer (error " + std::to_string(prn::getLastError()) + ")");
    return 0;
}

// Name of the effective user, or the uid as decimal text when the user database has no entry for
// it. Both submit and runAsJobUser use it, so the names they compare are formed the same way.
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
    // Without --title the document is named after the file alone: "/tmp/a.emf" becomes "a.emf".
    job.document = prn::toUtf16(optional(o, "title", std::filesystem::path(dataFile).filename().string()));
    job.datatype = prn::toUtf16(optional(o, "datatype", "NT EMF 1.008"));
    if (o.count("devmode"))
        job.deviceMode = readFile(required(o, "devmode"));
    // Read before addJob, so an unreadable data file fails without leaving a job behind.
    const std::string data = readFile(dataFile);
    auto id = printer->addJob(job);
    if (!id)
        throw std::runtime_error("cannot add the job (error " + std::to_string(prn::getLastError()) + ")");
    // The temporary stream is closed at the end of this statement, so the data has left its buffer
    // before the id is printed and a caller can start the job.
    std::ofstream(printer->jobDataPath(*id), std::ios::binary | std::ios::trunc) << data;
    std::printf("%u\n", *id);
    return 0;
}

// The job through the print processor, reported on standard output.
int runJob(prn::Printer& printer, std::uint32_t jobId)
{
    spoolrun::RunOptions options;
    // Flushed at once because standard output is block-buffered when it is a pipe; a program
    // waiting for this line would otherwise see it late.
    options.onRunning = [](std::uint32_t id) {
        std::printf("running %u\n", id);
        std::fflush(stdout);
    };
    const spoolrun::RunResult result = spoolrun::runJob(printer, jobId, options);
    // A processor that could not be opened is reported on a line of its own, apart from a job that
    // was opened and then failed.
    if (!result.opened) {
        std::printf("open failed lasterror: %u\n", result.lastError);
        return FAILED;
    }
    std::printf("result: %s lasterror: %u\n", result.printed ? "TRUE" : "FALSE", result.lastError);
    return result.printed ? 0 : FAILED;
}

void removeJob(prn::Printer& printer, std::uint32_t jobId)
{
    spoolrun::removeJob(printer, jobId);
}

// As root the job runs as its user, with that user's home, in a child process.
int runAsJobUser(prn::Printer& printer, std::uint32_t jobId)
{
    const auto job = printer.job(jobId);
    // Stays in this process when there is no root right to give up, when the job has no record, or
    // when it already belongs to the current user. The test for a missing job has to precede the
    // userName access.
    if (::geteuid() != 0 || !job || job->userName == currentUser()) {
        const int code = runJob(printer, jobId);
        removeJob(printer, jobId);
        return code;
    }
    const std::string user = prn::toUtf8(job->userName);
    // The record lies in libc's static storage, which another passwd lookup may overwrite. Don't
    // call currentUser() between here and the last use of `pw`, in the child as well.
    const passwd* pw = ::getpwnam(user.c_str());
    if (!pw)
        throw std::runtime_error("the job's user does not exist: " + user);
    // Done before the fork, while the process is still root; the child gives up its rights before
    // it runs the job.
    spoolrun::handJobToUser(printer, jobId, *pw);
    // Output still buffered at the fork would be copied into the child and printed twice.
    std::fflush(stdout);
    const pid_t child = ::fork();
    if (child < 0)
        throw std::runtime_error("cannot start the job's process");
    if (child == 0) {
        // The groups must be set first, because after setuid the process may no longer change
        // them. If one step fails the child exits, so the job does not run with root's rights.
        if (::initgroups(pw->pw_name, pw->pw_gid) != 0 || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0)
            ::_exit(FAILED);
        ::setenv("HOME", pw->pw_dir, 1);
        ::setenv("USER", pw->pw_name, 1);
        // Exceptions end here: one that left this block would unwind into main and continue the
        // parent's code in the child.
        try {
            const int code = runJob(printer, jobId);
            // _exit does not flush stdio buffers, so without this the result line could be lost.
            std::fflush(stdout);
            ::_exit(code);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "vl_spool_host: %s\n", e.what());
            ::_exit(FAILED);
        }
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR waits again.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Removed by the parent, after the child has ended and whatever its exit code was.
    removeJob(printer, jobId);
    // A child killed by a signal has no exit code and counts as FAILED.
    return WIFEXITED(status) ? WEXITSTATUS(status) : FAILED;
}

// Throws for an unknown job, so the returned optional holds a printer and the callers dereference
// it unchecked.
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
    // The command text is passed on as typed. The socket lies in the job's own folder, and no
    // answer from it is reported as a job that is not running.
    auto answer = spoolrun::sendControl(printerOfJob(jobId)->jobFolder(jobId) / "control.sock", args[2]);
    if (!answer) {
        std::fprintf(stderr, "vl_spool_host: job %u is not running\n", jobId);
        return FAILED;
    }
    std::printf("%s\n", answer->c_str());
    // The exit code follows the start of the answer; text after "TRUE" does not change it.
    return answer->starts_with("TRUE") ? 0 : FAILED;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const std::map<std::string, int (*)(const std::vector<std::string>&)> commands{
        {"add-printer", addPrinter}, {"submit", submit}, {"run", run}, {"control", controlJob}};
    try {
        // An empty command line takes the same path as an unknown command and gets the list of
        // commands.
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

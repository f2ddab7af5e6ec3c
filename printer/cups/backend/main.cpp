// vellomar: the backend of the "Vellomar" print queue. cupsd runs it (as root: it is installed
// with mode 0700) for each job with the job's id, user, title, copies, options and the PDF
// (a file or standard input). It makes the job in the spool folder as a spooler would, draws
// and captures it as the job's user, and removes the job again. Every failure ends with
// CUPS_BACKEND_FAILED and an "ERROR:" line that cupsd logs: the queue's error policy then
// aborts the job, and the queue itself keeps printing. Run without arguments it prints the
// device line cupsd lists.

#include "printer/cups/backend/BackendRequest.h"
#include "printer/cups/backend/JobAccount.h"
#include "printer/cups/backend/JobPrinting.h"
#include "printer/cups/backend/UserSwitch.h"

#include "printer/common/PrinterLog.h"
#include "printer/platform/Folders.h"
#include "printer/platform/PrinterHandle.h"
#include "printer/platform/WideText.h"
#include "printer/platform/pdf/PdfPrinting.h"
#include "printer/spoolrun/JobRunner.h"

#include <pwd.h>
#include <signal.h>

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

using namespace vlcups;

constexpr const char* DEFAULT_QUEUE = "Vellomar";
constexpr const char16_t* SPOOL_DATATYPE = u"NT EMF 1.008";
// The job's device mode starts on A4 (the queue's default paper); each page then gets its own.
constexpr double A4_WIDTH_POINTS = 595.276, A4_HEIGHT_POINTS = 841.89;

// cupsd's SIGTERM (the job was cancelled, or the server stops): the one piece of state a
// signal handler may touch.
std::atomic<bool> stopRequested{false};

extern "C" void onStop(int)
{
    stopRequested = true;
}

void catchStop()
{
    struct sigaction action{};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
}

std::string readDocument(const BackendRequest& request)
{
    std::ostringstream bytes;
    if (request.file) {
        std::ifstream file(*request.file, std::ios::binary);
        if (!file)
            throw std::runtime_error("cannot read the job's file " + request.file->string());
        bytes << file.rdbuf();
    } else {
        bytes << std::cin.rdbuf();
    }
    return bytes.str();
}

std::map<std::string, std::string> currentEnvironment()
{
    std::map<std::string, std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string line(*entry);
        if (const auto equals = line.find('='); equals != std::string::npos)
            out.emplace(line.substr(0, equals), line.substr(equals + 1));
    }
    return out;
}

// The job leaves the spool folder however the backend ends.
class JobRemoval {
public:
    JobRemoval(prn::Printer& printer, std::uint32_t job) : printer_(printer), job_(job) {}
    ~JobRemoval() { spoolrun::removeJob(printer_, job_); }
    JobRemoval(const JobRemoval&) = delete;
    JobRemoval& operator=(const JobRemoval&) = delete;

private:
    prn::Printer& printer_;
    std::uint32_t job_;
};

// cupsd runs one job of a queue at a time, so a job of the queue's printer that is still in
// the spool folder when a new one starts was left by a backend that was killed (cupsd stopping
// ends its jobs' processes at once): it goes now.
void removeLeftJobs(prn::Printer& printer)
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(printer.folder() / "jobs", error)) {
        const std::string name = entry.path().filename().string();
        std::uint32_t job = 0;
        const auto [end, failed] = std::from_chars(name.data(), name.data() + name.size(), job);
        if (failed == std::errc() && end == name.data() + name.size() && printer.job(job)) {
            std::fprintf(stderr, "INFO: removing job %u of the spool folder, left by a stopped backend\n", job);
            spoolrun::removeJob(printer, job);
        }
    }
}

int printJob(const BackendRequest& request)
{
    const JobAccount account = confirmedAccount(request.user, currentEnvironment());
    PrintRequest print;
    print.document = readDocument(request);
    print.title = prn::toUtf16(request.title.empty() ? std::string("Untitled") : request.title);
    print.deviceMode = pdf::paperDeviceMode(A4_WIDTH_POINTS, A4_HEIGHT_POINTS);

    const char* queue = std::getenv("PRINTER");
    const std::string printerName = queue && *queue ? queue : DEFAULT_QUEUE;
    auto printer = prn::PrinterHandle::open(prn::toUtf16(printerName));
    if (!printer)
        throw std::runtime_error("the spool folder has no printer \"" + printerName +
                                 "\" (add the queue with vl_cups_queue add)");
    removeLeftJobs(printer->printer());
    // The job's data is a pipe: the print processor captures the pages as they are drawn.
    const auto job =
        printer->startJob({prn::toUtf16(account.name), print.title, SPOOL_DATATYPE, print.deviceMode, true});
    if (!job)
        throw std::runtime_error("the printer \"" + printerName + "\" refused a new job");
    print.jobId = *job;
    print.cupsJobId = request.jobId;
    const JobRemoval removal(printer->printer(), *job);

    passwd user{};
    user.pw_name = const_cast<char*>(account.name.c_str());
    user.pw_uid = account.uid;
    user.pw_gid = account.gid;
    spoolrun::handJobToUser(printer->printer(), *job, user);

    // The logs every user's jobs append to are made here, as root, in the shared folder: a
    // user's job could not make them there, and would log nothing.
    vlprn::startPrinterLog(vlprn::TAG_CUPS_BACKEND);
    prn::vellomarFolder(prn::SYSTEM_LOG_SUBFOLDER);

    SwitchOptions options;
    options.environment = keptEnvironment(currentEnvironment(), account.name);
    options.stop = &stopRequested;
    return runAsUser(account, options, [&] { return printDocument(print, *printer, stopRequested); });
}

} // namespace

int main(int argc, char** argv)
{
    catchStop();
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) {
        std::printf("%s\n", deviceLine().c_str());
        return CUPS_BACKEND_OK;
    }
    try {
        return printJob(parseRequest(args));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: %s\n", e.what());
        return CUPS_BACKEND_FAILED;
    }
}

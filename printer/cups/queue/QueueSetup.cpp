#include "printer/cups/queue/QueueSetup.h"

#include "platform/process/ChildProcess.h"
#include "printer/common/PrinterSettings.h"
#include "printer/platform/LastError.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/WideText.h"
#include "printer/procdll/include/vl_printproc_abi.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <vector>

namespace vlcups {

namespace {

constexpr auto ADMIN_TIMEOUT = std::chrono::seconds(30);
constexpr const char* BACKEND_NAME = "vellomar";
// The name the PPD's text conversion gives the filter.
constexpr const char* TEXT_FILTER_NAME = "vellomar-texttopdf";

// lpadmin reaches the server CUPS_SERVER names (the default one without it).
void lpadmin(const std::vector<std::string>& args, bool mayFail = false)
{
    std::vector<const char*> argv{"lpadmin"};
    for (const auto& a : args)
        argv.push_back(a.c_str());
    argv.push_back(nullptr);
    int code = 0;
    try {
        code = platform::runCommand(argv.data(), ADMIN_TIMEOUT).exitCode;
    } catch (const platform::SpawnError& e) {
        throw QueueError(std::string("lpadmin did not run: ") + e.what());
    }
    if (code != 0 && !mayFail)
        throw QueueError("lpadmin " + args.front() + " " + args.at(1) + " failed (exit code " + std::to_string(code) +
                         ")");
}

std::filesystem::path backendPath(const QueueSetup& setup)
{
    return setup.serverBin / "backend" / BACKEND_NAME;
}

std::filesystem::path textFilterPath(const QueueSetup& setup)
{
    return setup.serverBin / "filter" / TEXT_FILTER_NAME;
}

// Copies a program into a folder of the print server, replacing what was there in one step.
void installProgram(const std::filesystem::path& program, const std::filesystem::path& target,
                    std::filesystem::perms mode, const char* what)
{
    const auto staged = target.string() + ".new";
    std::error_code error;
    if (!std::filesystem::is_directory(target.parent_path(), error))
        throw QueueError("the print server's " + std::string(what) + " folder " + target.parent_path().string() +
                         " is not there (is CUPS_SERVERBIN right?)");
    std::filesystem::copy_file(program, staged, std::filesystem::copy_options::overwrite_existing, error);
    if (!error)
        std::filesystem::permissions(staged, mode, error);
    if (!error)
        std::filesystem::rename(staged, target, error);
    if (error) {
        std::filesystem::remove(staged, error);
        throw QueueError("cannot install the " + std::string(what) + " " + program.string() + " as " +
                         target.string() + ": " + error.message());
    }
}

void installBackend(const QueueSetup& setup)
{
    installProgram(setup.backendProgram, backendPath(setup), std::filesystem::perms::owner_all, "backend");
}

void installTextFilter(const QueueSetup& setup)
{
    using std::filesystem::perms;
    installProgram(setup.textFilterProgram, textFilterPath(setup),
                   perms::owner_all | perms::group_read | perms::group_exec | perms::others_read | perms::others_exec,
                   "filter");
}

void addPrinterRecord(const QueueSetup& setup)
{
    prn::PrinterInfo2 info;
    info.printerName = prn::toUtf16(setup.name);
    info.driverName = std::u16string(vlprn::DEFAULT_DRIVER_NAME);
    info.printProcessor = std::u16string(vlprn::DEFAULT_PRINT_PROCESSOR);
    info.printProcessorFile = prn::toUtf16(VL_PRINTPROC_DEFAULT_FILE_NAME);
    const std::map<std::u16string, prn::PrinterValue> values{
        {u"VLDLLName", prn::PrinterValue::text(prn::toUtf16(setup.captureLibrary.string()))},
        {u"VLDocumentNamePrefix", prn::PrinterValue::text(u"<<PRINTER_NAME>>: ")}};
    if (!prn::Printer::install(info, values))
        throw QueueError("cannot write the spool folder's printer \"" + setup.name + "\" (error " +
                         std::to_string(prn::getLastError()) + "; is VL_SPOOL_ROOT set?)");
}

// The PPD for lpadmin, in a file of a name no one else could have chosen, removed afterwards.
class PpdFile {
public:
    PpdFile()
    {
        path_ = (std::filesystem::temp_directory_path() / "vellomar-XXXXXX.ppd").string();
        const int fd = ::mkstemps(path_.data(), 4);
        if (fd < 0)
            throw QueueError("cannot write the queue's PPD in " + std::filesystem::temp_directory_path().string());
        const std::string text = queuePpd();
        const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
        ::close(fd);
        if (!written) {
            ::unlink(path_.c_str());
            throw QueueError("cannot write the queue's PPD " + path_);
        }
    }
    ~PpdFile() { ::unlink(path_.c_str()); }
    PpdFile(const PpdFile&) = delete;
    PpdFile& operator=(const PpdFile&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

} // namespace

void addQueue(const QueueSetup& setup)
{
    installBackend(setup);
    installTextFilter(setup);
    addPrinterRecord(setup);
    writeAutostartEntry(setup.autostartFolder, setup.sessionAgent);
    PpdFile ppd;
    lpadmin({"-p", setup.name, "-E", "-v", std::string(BACKEND_NAME) + ":/", "-P", ppd.path(), "-o",
             "printer-error-policy=abort-job", "-o", "printer-is-shared=false"});
}

void removeQueue(const QueueSetup& setup)
{
    // A queue that is not there makes lpadmin fail: that is the state asked for.
    lpadmin({"-x", setup.name}, true);
    std::error_code error;
    if (auto printer = prn::Printer::open(prn::toUtf16(setup.name)))
        std::filesystem::remove_all(printer->folder(), error);
    if (error)
        throw QueueError("cannot remove the spool folder's printer \"" + setup.name + "\": " + error.message());
    removeAutostartEntry(setup.autostartFolder);
    std::filesystem::remove(backendPath(setup), error);
    if (error)
        throw QueueError("cannot remove the backend " + backendPath(setup).string() + ": " + error.message());
    std::filesystem::remove(textFilterPath(setup), error);
    if (error)
        throw QueueError("cannot remove the filter " + textFilterPath(setup).string() + ": " + error.message());
}

} // namespace vlcups

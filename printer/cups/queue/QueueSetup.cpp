#include "printer/cups/queue/QueueSetup.h"

#include "printer/cups/queue/QueuePolicy.h"

#include "platform/process/ChildProcess.h"
#include "printer/common/PrinterSettings.h"
#include "printer/platform/AtomicFile.h"
#include "printer/platform/LastError.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/WideText.h"
#include "printer/procdll/include/vl_printproc_abi.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

namespace vlcups {

namespace {

constexpr auto ADMIN_TIMEOUT = std::chrono::seconds(30);
// How long the print server may take to restart on its new configuration.
constexpr auto RESTART_TIMEOUT = std::chrono::seconds(30);
constexpr auto RESTART_POLL = std::chrono::milliseconds(250);
constexpr const char* BACKEND_NAME = "vellomar";
// The name the PPD's text conversion gives the filter.
constexpr const char* TEXT_FILTER_NAME = "vellomar-texttopdf";
constexpr const char* FONT_LIST_FILE = "VLFonts.dat";
constexpr const char* FONT_LIST_TEXT =
    "; Font faces that captured pages do not embed, one per line (the desktop program has them).\n"
    "; Lines starting with ';' are comments; a face not listed travels with every page it is on.\n";

// lpadmin reaches the server CUPS_SERVER names (the default one without it). Its exit code.
int lpadmin(const std::vector<std::string>& args, bool mayFail = false)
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
    return code;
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
    // The last four are read by none of the printing programs; they describe the printer
    // (its resolution, the desktop program and the starter) for whoever looks at it.
    const std::map<std::u16string, prn::PrinterValue> values{
        {u"VLDLLName", prn::PrinterValue::text(prn::toUtf16(setup.captureLibrary.string()))},
        {u"VLDocumentNamePrefix", prn::PrinterValue::text(u"<<PRINTER_NAME>>: ")},
        {u"VLResolutions", prn::PrinterValue::text(u"High, 600 x 600 dpi")},
        {u"VLAppExeFile", prn::PrinterValue::text(prn::toUtf16(setup.sessionAgent.desktopProgram.string()))},
        {u"VLAppStarterFile", prn::PrinterValue::text(prn::toUtf16(setup.sessionAgent.starter.string()))},
        {u"VLShowVLClient", prn::PrinterValue::dword(1)}};
    if (!prn::Printer::install(info, values))
        throw QueueError("cannot write the spool folder's printer \"" + setup.name + "\" (error " +
                         std::to_string(prn::getLastError()) + "; is VL_SPOOL_ROOT set?)");
}

// The font list the page compression reads from the driver folder: faces that captured pages
// never embed. It starts with none (every font travels with its page, as without a list);
// a list an administrator already wrote stays.
void installFontList()
{
    const auto drivers = prn::printerDriverDirectory();
    if (!drivers)
        throw QueueError("the spool folder is unknown (is VL_SPOOL_ROOT set?)");
    const auto list = *drivers / "3" / FONT_LIST_FILE;
    std::error_code error;
    if (std::filesystem::exists(list, error))
        return;
    std::filesystem::create_directories(list.parent_path(), error);
    if (error || !prn::writeFileAtomically(list, FONT_LIST_TEXT, 0644))
        throw QueueError("cannot write the font list " + list.string());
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
    installFontList();
    writeAutostartEntry(setup.autostartFolder, setup.sessionAgent);
    PpdFile ppd;
    const bool restarting = installQueuePolicy(ADMIN_TIMEOUT);
    const std::vector<std::string> add{"-p", setup.name, "-E", "-v", std::string(BACKEND_NAME) + ":/", "-P", ppd.path(),
                                       "-o", "printer-error-policy=abort-job", "-o", "printer-is-shared=false",
                                       "-o", std::string("printer-op-policy=") + QUEUE_POLICY_NAME};
    // A server restarting on its new configuration refuses lpadmin (or does not know the
    // policy yet) for a moment; the last try past the deadline reports its failure.
    const auto deadline = std::chrono::steady_clock::now() + RESTART_TIMEOUT;
    while (restarting && std::chrono::steady_clock::now() < deadline) {
        if (lpadmin(add, true) == 0)
            return;
        std::this_thread::sleep_for(RESTART_POLL);
    }
    lpadmin(add);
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

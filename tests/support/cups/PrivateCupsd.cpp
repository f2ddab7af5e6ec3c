/*
 * Runs a print server whose configuration, spool and logs all sit under one temporary root. The
 * constructor lays out the folders, builds the program folder, then tries up to three ports,
 * writing the configuration and starting the server anew for each until it answers. Clients, the
 * readiness probe included, are run as children that share one environment naming the private
 * socket, while the job query goes over the loopback port with the CUPS library. The program
 * folder must exist before the configuration is written, because its path goes into it.
 */
#include "tests/support/cups/PrivateCupsd.h"

#include "tests/support/net/LoopbackPorts.h"

#include <cups/cups.h>

#include <csignal>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <unistd.h>

namespace testcups {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr const char* kCupsd = "/usr/sbin/cupsd";
constexpr const char* kSystemServerBin = "/usr/lib/cups";

// Replaces the whole file, which matters when a second attempt writes another port. Flushing
// before the check turns a missing folder or a full disk into an exception here, not into a server
// that starts with half a configuration.
void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path.string());
}

// The last bytes of the text, or all of it when shorter: 5000 bytes with a limit of 2000 give the
// part from offset 3000.
std::string tail(const std::string& text, std::size_t bytes)
{
    return text.size() <= bytes ? text : text.substr(text.size() - bytes);
}

// True once the process has exited (it stays a zombie until its parent waits).
bool ended(pid_t pid)
{
    // The file's first three fields are the pid, the program name in parentheses and the state
    // letter. cupsd's name has no space, so reading word by word reaches the state. A file that
    // cannot be read means the process is gone.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string pidField, name, state;
    if (!(stat >> pidField >> name >> state))
        return true;
    return state == "Z" || state == "X";
}

} // namespace

// The condition is tested before the clock, so one that already holds gives true even with a zero
// timeout. The limit is looked at only between calls: a slow done() is not interrupted.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

bool cupsInstalled()
{
    return access(kCupsd, X_OK) == 0 && access("/usr/sbin/lpadmin", X_OK) == 0 && access("/usr/bin/lpstat", X_OK) == 0;
}

PrivateCupsd::PrivateCupsd(const CupsdOptions& options)
{
    // cupsd runs backends and filters as its unprivileged user, which must reach the spool
    // folder below this one.
    fs::permissions(root(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                fs::perms::others_read | fs::perms::others_exec);
    for (const char* folder : {"etc", "etc/ppd", "spool", "spool/tmp", "cache", "state", "log", "runs"})
        fs::create_directories(root() / folder);
    // Sets serverBin_, which writeConfiguration and environment() both use below.
    makeServerBin();

    // Each attempt takes a new port and rewrites both files for it. cupsd_ holds a value only
    // after an attempt that worked, and this ends the loop.
    for (int attempt = 0; attempt < 3 && !cupsd_; ++attempt) {
        port_ = testnet::freeTcpPort();
        writeConfiguration(options);
        // -f keeps cupsd in the foreground, so the child's pid is the server's own and signals
        // sent to it reach the server.
        cupsd_.emplace(std::vector<std::string>{kCupsd, "-f", "-c", (root() / "etc/cupsd.conf").string(), "-s",
                                                (root() / "etc/cups-files.conf").string()},
                       std::map<std::string, std::optional<std::string>>{}, root() / "runs");
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // A server that exits early, for instance because it could not bind its port, ends the
        // wait at once and does not use up the 20 seconds.
        while (!answers() && std::chrono::steady_clock::now() < deadline) {
            if (ended(cupsd_->pid()))
                break;
            std::this_thread::sleep_for(50ms);
        }
        // The loop above ends on success, exit or deadline alike, so the server is asked once more
        // to tell them apart.
        if (!answers()) {
            // Most likely another program took the port between our look and cupsd's bind.
            cupsd_->kill(SIGKILL);
            cupsd_->wait(10s);
            cupsd_.reset();
        }
    }
    if (!cupsd_)
        throw std::runtime_error("the private cupsd did not start; its log ends with:\n" + tail(errorLog(), 2000));
}

PrivateCupsd::~PrivateCupsd()
{
    if (!cupsd_)
        return;
    cupsd_->kill(SIGTERM);
    cupsd_->wait(15s);
}

std::string PrivateCupsd::server() const
{
    return "127.0.0.1:" + std::to_string(port_);
}

std::map<std::string, std::optional<std::string>> PrivateCupsd::environment() const
{
    return {{"CUPS_SERVER", socket().string()}, {"CUPS_SERVERBIN", serverBin_.string()}};
}

std::string PrivateCupsd::jobStateMessage(int job) const
{
    // A blocking connection without encryption, given up after 5000 ms. No connection gives an
    // empty message.
    http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (!http)
        return {};
    ipp_t* request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const std::string uri = "ipp://127.0.0.1:" + std::to_string(port_) + "/jobs/" + std::to_string(job);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.c_str());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "root");
    // cupsDoRequest frees the request, so only the response is deleted below. The text belongs to
    // the response and is copied into message before that.
    ipp_t* response = cupsDoRequest(http, request, "/jobs/");
    std::string message;
    if (ipp_attribute_t* found = response ? ippFindAttribute(response, "job-printer-state-message", IPP_TAG_TEXT) : nullptr)
        message = ippGetString(found, 0, nullptr);
    ippDelete(response);
    httpClose(http);
    return message;
}

std::string PrivateCupsd::errorLog() const
{
    return testchild::readFile(root() / "log/error_log");
}

void PrivateCupsd::makeServerBin()
{
    // The system's program folders are reused as they are; the backend folder is the
    // server's own, so that a test decides which backends exist, and the filter folder holds
    // the system's filters (CUPS's chain, as for any printer) beside those a test installs.
    serverBin_ = root() / "serverbin";
    fs::create_directories(serverBin_ / "backend");
    fs::create_directories(serverBin_ / "filter");
    if (fs::is_directory(kSystemServerBin)) {
        // backend and filter already exist here as real folders, so linking those names would
        // fail. The other entries are linked whole; filters are linked one by one, so that a test
        // can add its own beside them without touching the system's folder.
        for (const fs::directory_entry& entry : fs::directory_iterator(kSystemServerBin)) {
            const std::string name = entry.path().filename().string();
            if (name != "backend" && name != "filter")
                fs::create_directory_symlink(entry.path(), serverBin_ / name);
        }
        const fs::path filters = fs::path(kSystemServerBin) / "filter";
        if (fs::is_directory(filters))
            for (const fs::directory_entry& entry : fs::directory_iterator(filters))
                fs::create_symlink(entry.path(), serverBin_ / "filter" / entry.path().filename());
    }
}

void PrivateCupsd::installBackend(const fs::path& program, const std::string& name, fs::perms mode)
{
    const fs::path target = backendDir() / name;
    // The mode is set after the copy because copy_file carries over the source's permissions, and
    // cupsd chooses the user for a backend by its mode.
    fs::copy_file(program, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, mode);
}

void PrivateCupsd::writeConfiguration(const CupsdOptions& options)
{
    const fs::path etc = root() / "etc";
    // Loopback and a private socket only; no browsing, sharing or announcing, so that
    // nothing leaves the machine. Everyone on the machine may administer it: it lives only
    // as long as the test. Authentication, where a policy asks for it, is the stock server's:
    // peer credentials on the socket, a password elsewhere.
    writeText(etc / "cupsd.conf",
              "LogLevel debug\n"
              "MaxLogSize 0\n"
              "Listen 127.0.0.1:" + std::to_string(port_) + "\n"
              "Listen " + socket().string() + "\n"
              "ServerName 127.0.0.1\n"
              "Browsing No\n"
              "BrowseLocalProtocols none\n"
              "DefaultShared No\n"
              "WebInterface No\n"
              "HostNameLookups Off\n"
              "DefaultAuthType Basic\n"
              "ErrorPolicy abort-job\n"
              "<Location />\n  Order allow,deny\n  Allow localhost\n</Location>\n"
              "<Location /admin>\n  Order allow,deny\n  Allow localhost\n</Location>\n"
              "<Policy default>\n"
              "  <Limit All>\n    Order deny,allow\n  </Limit>\n"
              "</Policy>\n");
    // Paths and users belong in this second file, not in cupsd.conf. Each path is under root(), so
    // the system's own spool and logs stay untouched.
    std::string files = "User lp\n"
                        "Group lp\n"
                        "SystemGroup root\n"
                        "ServerRoot " + etc.string() + "\n"
                        "ServerBin " + serverBin_.string() + "\n"
                        "RequestRoot " + (root() / "spool").string() + "\n"
                        "TempDir " + (root() / "spool/tmp").string() + "\n"
                        "CacheDir " + (root() / "cache").string() + "\n"
                        "StateDir " + (root() / "state").string() + "\n"
                        "AccessLog " + (root() / "log/access_log").string() + "\n"
                        "ErrorLog " + (root() / "log/error_log").string() + "\n"
                        "PageLog " + (root() / "log/page_log").string() + "\n"
                        "Printcap " + (root() / "state/printcap").string() + "\n";
    // One line per variable: the pair OUT and /tmp/x becomes "SetEnv OUT /tmp/x".
    for (const auto& [name, value] : options.backendEnvironment)
        files += "SetEnv " + name + " " + value + "\n";
    writeText(etc / "cups-files.conf", files);
}

bool PrivateCupsd::answers() const
{
    // Asks through the private socket, as run() sets the environment. The text is checked besides
    // the exit status: "scheduler is not running" does not contain the phrase sought.
    const Result status = run({"/usr/bin/lpstat", "-r"}, 5s);
    return status.exitCode == 0 && status.out.find("scheduler is running") != std::string::npos;
}

PrivateCupsd::Result PrivateCupsd::run(const std::vector<std::string>& argv, std::chrono::milliseconds timeout) const
{
    testchild::ChildRun child(argv, environment(), root() / "runs");
    Result result;
    // The wait comes before the output is read, so that out and err hold what the program wrote up
    // to its end.
    result.exitCode = child.wait(timeout);
    result.out = child.out();
    result.err = child.err();
    return result;
}

} // namespace testcups

/*
 * Manages services by writing unit files and running systemctl as a child process. The constructor
 * fixes the two programs and the unit folder once; after that the object does not change, and each
 * call maps its service name to a unit name through the systemd text functions. After install() or
 * uninstall() changes the folder, a daemon-reload makes systemd read it again. Failed system
 * calls, failed spawns and non-zero exits all leave as ServiceManagerError.
 */
#include "platform/service/ServiceManager.h"

#include "platform/process/ChildProcess.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// systemctl normally answers within a second; a hung bus must not hang the caller.
constexpr std::chrono::seconds COMMAND_TIMEOUT{90};

// An empty variable counts as unset, so VL_SYSTEMCTL="" still gives "systemctl".
std::string envOr(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

ServiceManagerError sysError(const std::string& what, int code)
{
    return ServiceManagerError(what + ": " + std::strerror(code), code);
}

// Turns both kinds of failure into ServiceManagerError: a program that did not start keeps the
// SpawnError's code, one that ran and failed gives its exit status. words must hold at least the
// program name.
int run(const std::vector<std::string>& words, std::string* output)
{
    // The pointers borrow the strings in words, so words must stay unchanged until the command has
    // ended.
    std::vector<const char*> argv;
    for (const std::string& word : words)
        argv.push_back(word.c_str());
    argv.push_back(nullptr);
    try {
        CommandResult result = runCommand(argv.data(), COMMAND_TIMEOUT);
        if (output)
            *output = std::move(result.output);
        if (result.exitCode != 0)
            throw ServiceManagerError("\"" + words[0] + " " + (words.size() > 1 ? words[1] : "") +
                                          "\" failed with exit status " + std::to_string(result.exitCode),
                                      result.exitCode);
        return 0;
    } catch (const SpawnError& e) {
        throw ServiceManagerError(e.what(), e.code());
    }
}

void writeAll(int fd, const std::string& text)
{
    // write() may take only a part: if 300 of 500 bytes go out, the next pass sends 200 from
    // offset 300.
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw sysError("Cannot write the unit file", errno);
        }
        done += static_cast<size_t>(n);
    }
}

// Flushes the folder's own entries, which an fsync of the file need not cover. This is best
// effort: no failure reaches the caller.
void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// Writes the file under a temporary name and links it in place: the unit file appears
// whole or not at all, and an existing file is never replaced.
void createFileAtomically(const std::string& folder, const std::string& path, const std::string& text)
{
    // The temporary file lies in the target folder because link() cannot cross file systems.
    // mkostemp() writes the chosen name back into this string.
    std::string temp = folder + "/.vl-unit-XXXXXX";
    const int fd = mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        throw sysError("Cannot create a file in \"" + folder + "\"", errno);
    try {
        // mkostemp() creates the file with mode 0600, and fchmod() sets the wider mode without
        // regard to the umask.
        if (fchmod(fd, 0644) != 0)
            throw sysError("Cannot set the unit file's mode", errno);
        writeAll(fd, text);
        // The content is flushed before the file gets its final name, so that name does not appear
        // ahead of its data.
        if (fsync(fd) != 0)
            throw sysError("Cannot flush the unit file", errno);
        // Unlike rename(), link() fails with EEXIST when the path is taken.
        if (link(temp.c_str(), path.c_str()) != 0)
            throw sysError("Cannot create \"" + path + "\"", errno);
    } catch (...) {
        close(fd);
        unlink(temp.c_str());
        throw;
    }
    close(fd);
    // The file has two names by now; removing the temporary one leaves the unit file in place.
    unlink(temp.c_str());
    syncFolder(folder);
}

} // namespace

ServiceManager::ServiceManager()
    : systemctl_(envOr("VL_SYSTEMCTL", "systemctl")),
      unitDir_(envOr("VL_SYSTEMD_UNIT_DIR", "/etc/systemd/system")),
      useradd_(envOr("VL_USERADD", "useradd"))
{
    struct stat info {};
    if (stat(unitDir_.c_str(), &info) != 0)
        throw sysError("Cannot open the unit folder \"" + unitDir_ + "\"", errno);
    if (!S_ISDIR(info.st_mode))
        throw sysError("\"" + unitDir_ + "\" is not a folder", ENOTDIR);
}

std::string ServiceManager::unitPath(const std::string& serviceName) const
{
    return unitDir_ + "/" + systemd::unitName(serviceName);
}

// lstat() looks at the entry itself, so a link counts as installed even when its target is
// missing.
bool ServiceManager::isInstalled(const std::string& serviceName) const
{
    struct stat info {};
    return lstat(unitPath(serviceName).c_str(), &info) == 0;
}

void ServiceManager::open(const std::string& serviceName) const
{
    if (!isInstalled(serviceName))
        throw sysError("No unit \"" + systemd::unitName(serviceName) + "\"", ENOENT);
}

std::string ServiceManager::systemctl(std::initializer_list<std::string> args) const
{
    std::vector<std::string> words{systemctl_};
    words.insert(words.end(), args.begin(), args.end());
    std::string output;
    run(words, &output);
    return output;
}

void ServiceManager::install(const systemd::UnitSpec& spec) const
{
    std::string text;
    // The text is built before anything is written, so a bad spec fails without touching the
    // folder.
    try {
        text = systemd::unitFileText(spec);
    } catch (const systemd::UnitTextError& e) {
        throw ServiceManagerError(e.what(), EINVAL);
    }
    const std::string path = unitPath(spec.serviceName);
    // This stays outside the try block below: when the path is already taken, the rollback must
    // not delete the file that was there.
    createFileAtomically(unitDir_, path, text);
    try {
        const std::string unit = systemd::unitName(spec.serviceName);
        systemctl({"daemon-reload"});
        systemctl({"enable", unit});
    } catch (...) {
        // The file goes before the second reload, so that systemd forgets the unit it may have
        // just read.
        unlink(path.c_str());
        syncFolder(unitDir_);
        try {
            systemctl({"daemon-reload"});
        } catch (const ServiceManagerError&) {
            // The install already failed; that failure is the one to report.
        }
        throw;
    }
}

void ServiceManager::uninstall(const std::string& serviceName) const
{
    const std::string unit = systemd::unitName(serviceName);
    // Disabling comes first, while systemctl can still find the unit file. If it fails, the file
    // stays.
    systemctl({"disable", unit});
    if (unlink(unitPath(serviceName).c_str()) != 0)
        throw sysError("Cannot remove \"" + unitPath(serviceName) + "\"", errno);
    syncFolder(unitDir_);
    systemctl({"daemon-reload"});
}

void ServiceManager::start(const std::string& serviceName) const
{
    // With --no-block, success means that the job was queued, not that the service runs; query()
    // shows how far it got.
    systemctl({"start", "--no-block", systemd::unitName(serviceName)});
}

void ServiceManager::stop(const std::string& serviceName) const
{
    systemctl({"stop", "--no-block", systemd::unitName(serviceName)});
}

// Lines are matched by key, so their order does not matter. "ActiveState=active" and
// "TimeoutStopUSec=1min 30s" give Running and 90000. An unreadable or absent timeout leaves 0, but
// an absent state throws.
ServiceManager::Status ServiceManager::query(const std::string& serviceName) const
{
    const std::string output =
        systemctl({"show", "--property=ActiveState,TimeoutStopUSec", systemd::unitName(serviceName)});
    Status status;
    bool haveState = false;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        if (key == "ActiveState") {
            status.state = systemd::stateOf(value);
            haveState = true;
        } else if (key == "TimeoutStopUSec") {
            status.stopWaitHintMs = systemd::parseTimespanMs(value).value_or(0);
        }
    }
    if (!haveState)
        throw ServiceManagerError("systemctl show gave no ActiveState", EPROTO);
    return status;
}

bool ServiceManager::userExists(const std::string& account)
{
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    // getpwnam_r() also returns 0 when no entry matches, so the result pointer has to be checked
    // as well.
    return getpwnam_r(account.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found;
}

void ServiceManager::ensureSystemUser(const std::string& account) const
{
    // The check comes before the name reaches useradd; a valid name cannot start with "-" and so
    // cannot be taken for an option.
    if (!systemd::validAccountName(account))
        throw ServiceManagerError("Invalid account name", EINVAL);
    if (userExists(account))
        return;
    run({useradd_, "--system", "--user-group", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
         "/usr/sbin/nologin", account},
        nullptr);
}

} // namespace platform

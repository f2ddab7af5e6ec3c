/*
 * Keeps a named event as a small file that holds the process id of its setter. set writes the id
 * to a temporary file and renames it into place, reset removes the file, and isSet believes it
 * only after checking its owner, its text and whether the process lives. The object holds nothing
 * but the path, so processes share the event through the folder alone.
 */
#include "platform/event/GlobalEvent.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <stdexcept>
#include <string_view>
#include <system_error>

namespace platform {

namespace {

[[noreturn]] void throwErrno(const std::string& what)
{
    throw std::system_error(errno, std::generic_category(), what);
}

// A short file read without following a link; "" when it cannot be read.
std::string readSmallFile(const std::filesystem::path& file, uid_t& owner)
{
    // O_NONBLOCK keeps the open from hanging when the name belongs to a FIFO; the check for a
    // regular file then turns such a thing away.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return {};
    std::string text;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        owner = st.st_uid;
        char buffer[32];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            text.assign(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Signal 0 delivers nothing and only tests for the process; EPERM means that it exists but may not
// be signalled by the caller.
bool processLives(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

} // namespace

GlobalEvent::GlobalEvent(const std::string& name)
{
    std::string_view base = name;
    constexpr std::string_view kScope = "Global\\";
    if (base.substr(0, kScope.size()) == kScope)
        base.remove_prefix(kScope.size());
    // The name becomes one path component, so whatever could lead out of the events folder is
    // refused, as is a bare "Global\".
    if (base.empty() || base.find('/') != std::string_view::npos || base == "." || base == "..")
        throw std::invalid_argument("Not an event name: " + name);
    file_ = eventsDir() / std::string(base);
}

std::filesystem::path GlobalEvent::eventsDir()
{
    const char* runtime = std::getenv("VL_RUNTIME_DIR");
    const std::filesystem::path root = runtime && *runtime ? runtime : "/run/vellomar";
    return root / "events";
}

bool GlobalEvent::isSet() const
{
    struct stat folder {};
    if (::stat(file_.parent_path().c_str(), &folder) != 0)
        return false;
    // Stays at -1 when the file cannot be read, which the owner check below then refuses.
    uid_t owner = static_cast<uid_t>(-1);
    std::string text = readSmallFile(file_, owner);
    if (owner != 0 && owner != folder.st_uid)
        return false;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    pid_t pid = 0;
    const char* first = text.data();
    const char* last = first + text.size();
    const auto [stop, error] = std::from_chars(first, last, pid);
    // The whole text must be one number: "12x" stops early and fails. Zero and negative ids are
    // refused because kill would take them for process groups.
    if (text.empty() || error != std::errc() || stop != last || pid <= 0)
        return false;
    return processLives(pid);
}

void GlobalEvent::set() const
{
    // It lies in the same folder, so the rename replaces the event file in one step and a reader
    // never meets a half-written id.
    const std::filesystem::path temp = file_.string() + ".new." + std::to_string(::getpid());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        throwErrno("Cannot create " + temp.string());
    const std::string text = std::to_string(::getpid()) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close and unlink may overwrite errno, which throwErrno reads.
    const int savedErrno = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temp.c_str());
        errno = savedErrno;
        throwErrno("Cannot write " + temp.string());
    }
    if (::rename(temp.c_str(), file_.c_str()) != 0) {
        const int renameErrno = errno;
        ::unlink(temp.c_str());
        errno = renameErrno;
        throwErrno("Cannot set " + file_.string());
    }
}

void GlobalEvent::reset() const
{
    if (::unlink(file_.c_str()) != 0 && errno != ENOENT)
        throwErrno("Cannot reset " + file_.string());
}

} // namespace platform

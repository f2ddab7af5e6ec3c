#include "PrinterLog.h"

#include "printer/platform/AtomicFile.h"
#include "printer/platform/Folders.h"
#include "printer/platform/WideText.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <ctime>
#include <fstream>
#include <iterator>
#include <regex>

namespace vlprn {

namespace {

struct LogSetup {
    std::u16string tag = u"?";
    std::filesystem::path path;
    bool verbose = false;
};

LogSetup& setup()
{
    static LogSetup instance;
    return instance;
}

// Every user's printing processes append to the one file.
constexpr mode_t LOG_FILE_MODE = 0666;

// The time stamp changes once a second: each thread formats it only then.
const std::string& timeStamp()
{
    thread_local std::time_t formattedAt = -1;
    thread_local std::string text;
    std::time_t now = std::time(nullptr);
    if (now != formattedAt) {
        std::tm local {};
        localtime_r(&now, &local);
        char buffer[96];
        std::size_t n = std::strftime(buffer, sizeof buffer, "%A, %B %d, %Y %H:%M:%S", &local);
        text.assign(buffer, n);
        formattedAt = now;
    }
    return text;
}

// Counts forks, so that a thread's cached process id is renewed in a child.
std::atomic<unsigned> forkGeneration{0};

// "[<tag>:<pid>:<tid>]: " of the calling thread, made once per thread (and after a fork).
const std::string& lineTag(const std::u16string& tag)
{
    static const bool registered = [] {
        return ::pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1); }) == 0;
    }();
    (void)registered;
    thread_local unsigned generation = ~0u;
    thread_local std::u16string taggedAs;
    thread_local std::string text;
    const unsigned current = forkGeneration.load();
    if (generation != current || taggedAs != tag) {
        text = " [" + prn::toUtf8(tag) + ':' + std::to_string(::getpid()) + ':' + std::to_string(::syscall(SYS_gettid))
               + "]: ";
        generation = current;
        taggedAs = tag;
    }
    return text;
}

// Moves the full file aside. Under the file's own lock, and only while the name still
// leads to the file this process wrote to: of several processes that pass the limit at
// once only the first moves it, and the others do not move the fresh one over it.
void rotate(int fd, const std::filesystem::path& path)
{
    if (::flock(fd, LOCK_EX) != 0)
        return;
    struct stat byName {}, byHandle {};
    if (::stat(path.c_str(), &byName) == 0 && ::fstat(fd, &byHandle) == 0 && byName.st_ino == byHandle.st_ino
        && byName.st_dev == byHandle.st_dev) {
        std::filesystem::path old = path;
        old += ".old";
        ::rename(path.c_str(), old.c_str());
    }
    ::flock(fd, LOCK_UN);
}

} // namespace

std::filesystem::path logFolder(std::string_view sub) { return prn::printerFilesFolder(sub); }

bool traceEnabled()
{
    std::ifstream file(logFolder("") / SETTINGS_FILE_NAME, std::ios::binary);
    if (!file)
        return false;
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    static const std::regex pattern("\"trace\"[[:space:]]*:[[:space:]]*true", std::regex::extended);
    return std::regex_search(text, pattern);
}

void startPrinterLog(std::u16string_view tag)
{
    LogSetup& s = setup();
    s.tag = tag;
    s.path = logFolder(prn::SHARED_LOG_SUBFOLDER) / LOG_FILE_NAME;
    s.verbose = traceEnabled();
}

bool printerLogVerbose() { return setup().verbose; }

const std::filesystem::path& printerLogPath() { return setup().path; }

void writePrinterLogLine(std::u16string_view message) noexcept
{
    try {
        const LogSetup& s = setup();
        if (s.path.empty())
            return;
        std::string line = timeStamp();
        line += lineTag(s.tag);
        line += prn::toUtf8(message);
        line += '\n';
        int fd = ::open(s.path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, LOG_FILE_MODE);
        if (fd < 0)
            return;
        // One write per line: appends of a whole line are never interleaved with others.
        prn::writeAll(fd, line);
        off_t end = ::lseek(fd, 0, SEEK_CUR);
        // A file this line started was made under the writer's umask: open it to everyone.
        if (end == static_cast<off_t>(line.size())) {
            struct stat st {};
            if (::fstat(fd, &st) == 0 && st.st_uid == ::geteuid() && (st.st_mode & 0777) != LOG_FILE_MODE)
                ::fchmod(fd, LOG_FILE_MODE);
        }
        if (end > static_cast<off_t>(LOG_ROTATE_BYTES))
            rotate(fd, s.path);
        ::close(fd);
    } catch (...) {
        // The log never disturbs the process that loaded it.
    }
}

void printerLogFormatted(const char16_t* format, std::span<const LogArg> args) noexcept
{
    if (!format)
        return;
    try {
        std::u16string message = formatLogMessage(format, args);
        if (message.size() > MAX_LOG_MESSAGE) {
            message.resize(MAX_LOG_MESSAGE - 3);
            message += u"...";
        }
        writePrinterLogLine(message);
    } catch (...) {
    }
}

} // namespace vlprn

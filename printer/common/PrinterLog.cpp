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
#include <limits>
#include <regex>
#include <string_view>

namespace vlprn {

namespace {

struct LogSetup {
    std::u16string tag = u"?";
    std::filesystem::path path;
    bool verbose = false;
};

// Never destroyed: a print processor traces its unload at the process's exit, after the
// process's statics are gone.
LogSetup& setup()
{
    static LogSetup& instance = *new LogSetup;
    return instance;
}

// Every user's printing processes append to the one file.
constexpr mode_t LOG_FILE_MODE = 0666;

// The time stamp changes once a second: each thread formats it only then. Plain buffers,
// since a thread's objects are destroyed before a module's unload traces at the exit.
std::string_view timeStamp()
{
    thread_local std::time_t formattedAt = -1;
    thread_local char text[96];
    thread_local std::size_t length = 0;
    std::time_t now = std::time(nullptr);
    if (now != formattedAt) {
        std::tm local {};
        localtime_r(&now, &local);
        length = std::strftime(text, sizeof text, "%A, %B %d, %Y %H:%M:%S", &local);
        formattedAt = now;
    }
    return std::string_view(text, length);
}

// Counts forks, so that a thread's cached process id is renewed in a child.
std::atomic<unsigned> forkGeneration{0};
// Counts log starts, so that a thread's cached tag is renewed when the tag may have changed.
std::atomic<unsigned> tagGeneration{0};

// "[<tag>:<pid>:<tid>]: " of the calling thread, made once per thread (and after a fork),
// in plain buffers like the time stamp.
std::string_view lineTag(const std::u16string& tag)
{
    static const bool registered = [] {
        return ::pthread_atfork(nullptr, nullptr, [] { forkGeneration.fetch_add(1); }) == 0;
    }();
    (void)registered;
    thread_local unsigned generation = ~0u;
    thread_local unsigned taggedAt = ~0u;
    thread_local char text[160];
    thread_local std::size_t length = 0;
    const unsigned current = forkGeneration.load();
    const unsigned tagged = tagGeneration.load();
    if (generation != current || taggedAt != tagged) {
        const std::string made = " [" + prn::toUtf8(tag) + ':' + std::to_string(::getpid()) + ':'
                                 + std::to_string(::syscall(SYS_gettid)) + "]: ";
        length = made.copy(text, sizeof text);
        generation = current;
        taggedAt = tagged;
    }
    return std::string_view(text, length);
}

// Where this process believes the log file ends, so that not every line has to ask the
// file (one more system call on a line of three): the end the file had when last asked,
// plus what this process appended since. Other processes append too, so the belief can
// only lag behind: the file is asked on every LOG_SIZE_CHECK_LINES-th line, and on every
// line once the belief is within CHECK_MARGIN of the limit. A lone writer therefore moves
// the file at exactly the line that passes the limit; of several writers, those near the
// limit by their own count ask on every line, and one whose belief lags asks within
// LOG_SIZE_CHECK_LINES lines.
class EndBelief {
public:
    static constexpr std::uintmax_t CHECK_MARGIN = 1024 * 1024;

    void forget() noexcept
    {
        end_.store(UNKNOWN);
        unchecked_.store(0);
    }
    // Counts an appended line; true when the file's real end must be asked.
    bool mustAsk(std::size_t lineBytes) noexcept
    {
        const long long before = end_.fetch_add(static_cast<long long>(lineBytes));
        if (before < 0)
            return true;
        if (static_cast<std::uintmax_t>(before) + lineBytes + CHECK_MARGIN > LOG_ROTATE_BYTES)
            return true;
        return unchecked_.fetch_add(1) + 1 >= LOG_SIZE_CHECK_LINES;
    }
    void learned(off_t end) noexcept
    {
        end_.store(end);
        unchecked_.store(0);
    }

private:
    // Far enough below 0 that concurrent additions never make an unknown end look known.
    static constexpr long long UNKNOWN = std::numeric_limits<long long>::min() / 2;
    std::atomic<long long> end_{UNKNOWN};
    std::atomic<int> unchecked_{0};
};

EndBelief& logEnd()
{
    static EndBelief belief;
    return belief;
}

// Opens the log for one line. The file is made only when it is missing (the common case
// costs one open), so that its maker alone knows to open it to every user.
int openLog(const std::filesystem::path& path, bool& created)
{
    constexpr int flags = O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = ::open(path.c_str(), flags);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        fd = ::open(path.c_str(), flags | O_CREAT | O_EXCL, LOG_FILE_MODE);
        if (fd >= 0 || errno != EEXIST) {
            created = fd >= 0;
            return fd;
        }
        // Another writer made it in between: append to theirs.
    }
    return -1;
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
    tagGeneration.fetch_add(1);
    // No temporary folder in place of the printer files' folder: a log file there would be
    // made by whichever user printed first, for everyone to write and anyone to replace.
    const auto folder = prn::vellomarFolder(prn::SHARED_LOG_SUBFOLDER);
    s.path = folder ? *folder / LOG_FILE_NAME : std::filesystem::path();
    s.verbose = traceEnabled();
    logEnd().forget();
}

bool printerLogVerbose() { return setup().verbose; }

const std::filesystem::path& printerLogPath() { return setup().path; }

void writePrinterLogLine(std::u16string_view message) noexcept
{
    try {
        const LogSetup& s = setup();
        if (s.path.empty())
            return;
        const std::string_view stamp = timeStamp();
        const std::string_view tag = lineTag(s.tag);
        std::string line;
        line.reserve(stamp.size() + tag.size() + 3 * message.size() + 1);
        line += stamp;
        line += tag;
        prn::appendUtf8(line, message);
        line += '\n';
        bool created = false;
        const int fd = openLog(s.path, created);
        if (fd < 0)
            return;
        // One write per line: appends of a whole line are never interleaved with others.
        const bool written = prn::writeAll(fd, line);
        EndBelief& end = logEnd();
        if (created) {
            // Made under the writer's umask: open it to everyone.
            ::fchmod(fd, LOG_FILE_MODE);
            end.learned(static_cast<off_t>(line.size()));
        } else if (written && end.mustAsk(line.size())) {
            const off_t position = ::lseek(fd, 0, SEEK_CUR);
            if (position >= 0)
                end.learned(position);
            if (position > static_cast<off_t>(LOG_ROTATE_BYTES)) {
                rotate(fd, s.path);
                end.forget();
            }
        }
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

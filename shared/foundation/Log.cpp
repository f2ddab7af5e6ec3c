#include "shared/foundation/Log.h"
#include "shared/foundation/LogEcho.h"

#include "shared/foundation/LogFile.h"
#include "shared/foundation/LogLineBuffer.h"
#include "shared/foundation/Platform.h"

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <locale>
#include <string>
#include <string_view>

std::atomic<bool> g_LogVerbose{false};

namespace {

// Off inside a library loaded by another program: the host process must live on.
std::atomic<bool> g_fatalFolderErrors{true};
std::atomic<bool> g_sharedByAllUsers{false};
// Live LogEchoErrors objects.
std::atomic<int> echoingErrors{0};

std::string& logBaseName()
{
    static std::string name;
    return name;
}

std::string_view tagOf(LogPriority priority)
{
    switch (priority) {
    case LogPriority::Error: return "ERR:";
    case LogPriority::Warning: return "WARNING:";
    case LogPriority::Info: return "";
    case LogPriority::Trace: return "TRACE:";
    case LogPriority::Critical: break;
    }
    return "ERR:[CRITICAL]";
}

// "2024-Mar-07 09:15:02" in local time. Month names are English whatever the locale,
// so the text is built by hand; it changes once a second and is kept until then.
class HeadClock {
public:
    std::string_view now()
    {
        std::time_t seconds = std::time(nullptr);
        if (seconds != second_ || length_ == 0) {
            static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
            std::tm local{};
            localtime_r(&seconds, &local);
            int n = std::snprintf(text_, sizeof text_, "%04d-%s-%02d %02d:%02d:%02d", local.tm_year + 1900,
                                  kMonths[local.tm_mon % 12], local.tm_mday, local.tm_hour, local.tm_min,
                                  local.tm_sec);
            length_ = n > 0 ? static_cast<std::size_t>(n) : 0;
            second_ = seconds;
        }
        return {text_, length_};
    }

private:
    std::time_t second_ = 0;
    char text_[48] = {};
    std::size_t length_ = 0;
};

// The kernel's id of the calling thread in lowercase hex, asked for once per thread.
std::string_view threadIdHex()
{
    thread_local char text[2 * sizeof(pid_t) + 1] = {};
    thread_local std::size_t length = 0;
    if (length == 0) {
        auto id = static_cast<unsigned long>(static_cast<unsigned int>(gettid()));
        char reversed[sizeof text];
        do {
            reversed[length++] = "0123456789abcdef"[id & 0xf];
            id >>= 4;
        } while (id != 0);
        for (std::size_t i = 0; i < length; ++i)
            text[i] = reversed[length - 1 - i];
    }
    return {text, length};
}

// The log folder cannot be reached: nothing sensible can go on. _Exit, not exit: this
// thread holds the log's mutex, and destructors of static objects that log would fail.
[[noreturn]] void exitForLogAccess(const boost::filesystem::path& path, const char* error)
{
    std::cerr << "Fatal error: Failed to access the log file at " << path << ". Error:\n"
              << error << "\nEnsure the specified path is accessible and try again\n";
    std::cerr.flush();
    std::_Exit(-3);
}

} // namespace

struct Log::State {
    State() : buffer([this](const char* data, std::size_t size) { ready.append(data, size); }), stream(&buffer)
    {
        stream.imbue(std::locale::classic());
    }

    LogFile file;
    LogLineBuffer buffer;
    std::ostream stream;
    HeadClock clock;
    bool echoLine = false; // the line being written goes to standard error too
    // The finished lines of the lock, handed to the file when the lock ends.
    std::string ready;
};

namespace {

void writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

// The finished lines of one lock on their way out. Taken over while the log's mutex is
// held; written once it is released, so that the threads of a process format their
// lines one at a time but wait for the disk side by side, each line (or the lines of
// one lock) still in one write(2). The write ends before the lock's destructor returns,
// so a line logged after another one (on the same thread, or on a thread that learnt
// of the first) still follows it in the file.
class LinesOut {
public:
    LinesOut(std::string& ready, LogFile& file, bool echo) : echo_(echo)
    {
        if (ready.empty())
            return;
        if (ready.size() <= sizeof small_) {
            std::memcpy(small_, ready.data(), ready.size());
            text_ = {small_, ready.size()};
            ready.clear();
        } else {
            // A long text changes hands instead of being copied.
            large_.swap(ready);
            text_ = large_;
        }
        fd_ = file.claim(text_.size());
    }
    LinesOut(const LinesOut&) = delete;
    LinesOut& operator=(const LinesOut&) = delete;

    void write() const
    {
        if (text_.empty())
            return;
        if (fd_)
            LogFile::append(*fd_, text_.data(), text_.size());
        if (echo_)
            writeAll(STDERR_FILENO, text_.data(), text_.size());
    }

private:
    char small_[512];
    std::string large_;
    std::string_view text_;
    LogFile::Descriptor fd_;
    bool echo_;
};

} // namespace

Log::Log() : state_(std::make_unique<State>())
{
    // Platform must outlive the log: it names the file at every opening.
    Platform::inst();
}

Log::~Log() = default;

Log& Log::inst()
{
    static Log log;
    return log;
}

void Log::setLogName(std::string name) { logBaseName() = std::move(name); }

void Log::setFolderErrorsFatal(bool fatal) { g_fatalFolderErrors.store(fatal, std::memory_order_relaxed); }

boost::filesystem::path Log::getLogFilePath()
{
    const Platform& platform = Platform::inst();
    boost::filesystem::path name = logBaseName().empty() ? platform.exeName() : boost::filesystem::path(logBaseName());
    name.replace_extension("log");
    return platform.vellomarLogDir() / name;
}

std::string Log::logLocation(bool* isSet) const
{
    if (isSet)
        *isSet = true;
    return Platform::inst().vellomarLogDir().string();
}

void Log::setSharedByAllUsers(bool shared) { g_sharedByAllUsers.store(shared, std::memory_order_relaxed); }

bool Log::openFileSetPerms(const boost::filesystem::path& path)
{
    constexpr mode_t OWN_FILE_MODE = 0644, SHARED_FILE_MODE = 0666;
    return state_->file.open(path, g_sharedByAllUsers.load(std::memory_order_relaxed) ? SHARED_FILE_MODE : OWN_FILE_MODE);
}

std::ostream& Log::logStream()
{
    std::ostream& stream = state_->stream;
    stream.clear();
    state_->buffer.discard();
    LogFile& file = state_->file;
    if (file.isOpen() && !file.pastLimit(kLogSizeLimit))
        return stream;

    boost::filesystem::path path;
    try {
        path = getLogFilePath();
        if (!file.isOpen()) {
            const boost::filesystem::path folder = path.parent_path();
            if (!folder.empty() && boost::filesystem::create_directories(folder)) {
                // Every user's programs log into this folder; the sticky bit keeps
                // them from removing each other's files.
                ::chmod(folder.c_str(), 01777);
            }
        } else if (file.rotateTo(path, boost::filesystem::path(path).replace_extension("oldlog"))) {
            file.close();
        }
        if (!file.isOpen() && !openFileSetPerms(path))
            stream.setstate(std::ios::badbit);
        return stream;
    } catch (const boost::filesystem::filesystem_error& e) {
        if (g_fatalFolderErrors.load(std::memory_order_relaxed))
            exitForLogAccess(path, e.what());
    } catch (...) {
        if (g_fatalFolderErrors.load(std::memory_order_relaxed))
            std::_Exit(-3);
    }
    stream.setstate(std::ios::badbit);
    return stream;
}

void Log::logStreamStartLine()
{
    std::ostream& stream = logStream();
    if (!stream.good())
        return;
    // A caller's manipulators must not leak into the next line.
    stream.flags(std::ios::dec | std::ios::skipws);
    stream.precision(6);
    stream.width(0);
    stream.fill(' ');
    std::string_view time = state_->clock.now();
    std::string_view thread = threadIdHex();
    stream.write(time.data(), static_cast<std::streamsize>(time.size()));
    stream.write(" [", 2);
    stream.write(thread.data(), static_cast<std::streamsize>(thread.size()));
    stream.write("]: ", 3);
}

void Log::finishLine()
{
    LogLineBuffer& buffer = state_->buffer;
    if (!buffer.hasPending())
        return;
    if (buffer.pending().back() != '\n')
        buffer.sputc('\n');
    buffer.pubsync();
}

Log::Lock::Lock(LogPriority priority) : log_(Log::inst()), lock_(log_.mutex_), priority_(priority) {}

Log::Lock::~Lock()
{
    if (!lock_.owns_lock())
        return;
    log_.finishLine();
    const LinesOut out(log_.state_->ready, log_.state_->file, log_.state_->echoLine);
    lock_.unlock();
    out.write();
}

LogEchoErrors::LogEchoErrors() { ++echoingErrors; }

LogEchoErrors::~LogEchoErrors() { --echoingErrors; }

std::ostream& Log::Lock::logStreamLine()
{
    log_.state_->echoLine = echoingErrors.load() > 0 && priority_ != LogPriority::Warning &&
                            priority_ != LogPriority::Info && priority_ != LogPriority::Trace;
    log_.logStreamStartLine();
    std::ostream& stream = log_.state_->stream;
    std::string_view tag = tagOf(priority_);
    stream.write(tag.data(), static_cast<std::streamsize>(tag.size()));
    return stream;
}

#pragma once

#include "shared/foundation/ErrorCheckMutex.h"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

// Priority of one log line. Values outside the table are written as critical.
enum class LogPriority : int {
    Critical = 2,
    Error = 3,
    Warning = 4,
    Info = 5,
    Trace = 7,
};

// Set by each program from its configuration or command line, and changed again while it
// runs (a service re-reads its settings on a restart while its transport threads log), so
// it is atomic. Callers test it before they take a trace lock; Log::Lock itself writes
// whatever it is asked to.
extern std::atomic<bool> g_LogVerbose;

// The process-wide log file. One line is written under one Log::Lock:
//
//   Log::Lock lock(LogPriority::Error);
//   lock.logStreamLine() << "Failed to ..." << std::endl;
//
// The lock holds the log's mutex from the line head to the end of the line; a second
// Lock taken on the same thread throws std::system_error (resource deadlock) instead
// of deadlocking.
//
// The stream collects the lock's text; when the lock ends, its lines go to the file in
// a single write(2) on an O_APPEND descriptor, so lines of several processes appending
// to the same file never interleave. The write is made just after the mutex is
// released, so that the threads of a process wait for the disk side by side, and ends
// before the lock's destructor returns. Text without a line end gets one.
//
// The file lies in Platform::vellomarLogDir() and is named after setLogName() (default:
// the program's file name) with the extension "log". When it has grown past
// kLogSizeLimit it is renamed to the extension "oldlog" (replacing an earlier one) and a
// new file is started; the line that finds the file too big is the first line of the
// new one. A file that cannot be opened loses the line silently and the next line
// tries again; a log folder that cannot be created ends the process with exit code -3,
// unless setFolderErrorsFatal(false) made it lose the line like an unopenable file.
class Log {
public:
    // Size past which the file is rotated (33 MiB).
    static constexpr std::int64_t kLogSizeLimit = 0x2100000;

    class Lock {
    public:
        explicit Lock(LogPriority priority);
        ~Lock();
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

        // Writes the line head and the priority tag; the caller streams the text and
        // ends the line with std::endl. Called once per lock.
        std::ostream& logStreamLine();

    private:
        Log& log_;
        std::unique_lock<ErrorCheckMutex> lock_;
        LogPriority priority_;
    };

    static Log& inst();
    static void chkRecursiveCall() {}

    // Base name of the log file (default: the program's file name). Call before the
    // first line; not guarded.
    static void setLogName(std::string name);
    // Off for code that runs inside another program's process (the capture library),
    // which must never end its host; on by default.
    static void setFolderErrorsFatal(bool fatal);
    // The file is appended to by the programs of every user (the capture library's, which
    // each user's printing processes load): it is made writable by all (0666) instead of by
    // its maker only (0644). Call before the first line.
    static void setSharedByAllUsers(bool shared);
    static boost::filesystem::path getLogFilePath();

    // The log folder as UTF-8; *isSet (when given) becomes true.
    std::string logLocation(bool* isSet) const;

    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

private:
    struct State;

    Log();
    ~Log();

    // These run with mutex_ held.
    void logStreamStartLine();
    std::ostream& logStream();
    bool openFileSetPerms(const boost::filesystem::path& path);
    void finishLine();


    ErrorCheckMutex mutex_;
    std::unique_ptr<State> state_;
};

#pragma once

#include <boost/filesystem/path.hpp>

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

// Set by each program from its configuration or command line. Callers test it before
// they take a trace lock; Log::Lock itself writes whatever it is asked to.
extern bool g_LogVerbose;

// The process-wide log file. One line is written under one Log::Lock:
//
//   Log::Lock lock(LogPriority::Error);
//   lock.logStreamLine() << "Failed to ..." << std::endl;
//
// The lock holds the log's mutex from the line head to the end of the line; a second
// Lock taken on the same thread throws std::system_error (resource deadlock) instead
// of deadlocking.
class Log {
public:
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
        std::unique_lock<std::mutex> lock_;
        LogPriority priority_;
    };

    static Log& inst();
    static void chkRecursiveCall() {}

    // Base name of the log file (default: the program's file name). Call before the
    // first line; not guarded.
    static void setLogName(std::string name);
    static boost::filesystem::path getLogFilePath();

    // The log folder as UTF-8; *isSet (when given) becomes true.
    std::string logLocation(bool* isSet) const;

    Log(const Log&) = delete;
    Log& operator=(const Log&) = delete;

private:
    Log();
    ~Log();

    std::mutex mutex_;
};

// Bootstrap implementation: lines go to the standard error stream until the file log lands.
#include "shared/foundation/Log.h"

#include <iostream>

bool g_LogVerbose = false;

namespace {
std::string& logName()
{
    static std::string name;
    return name;
}

const char* tagOf(LogPriority priority)
{
    switch (priority) {
    case LogPriority::Error: return "ERR:";
    case LogPriority::Warning: return "WARNING:";
    case LogPriority::Info: return "";
    case LogPriority::Trace: return "TRACE:";
    default: return "ERR:[CRITICAL]";
    }
}
} // namespace

Log::Log() = default;
Log::~Log() = default;

Log& Log::inst()
{
    static Log log;
    return log;
}

void Log::setLogName(std::string name) { logName() = std::move(name); }

boost::filesystem::path Log::getLogFilePath() { return boost::filesystem::path(logName()).replace_extension("log"); }

std::string Log::logLocation(bool* isSet) const
{
    if (isSet)
        *isSet = true;
    return {};
}

Log::Lock::Lock(LogPriority priority) : log_(Log::inst()), lock_(log_.mutex_), priority_(priority) {}

Log::Lock::~Lock() = default;

std::ostream& Log::Lock::logStreamLine() { return std::clog << tagOf(priority_); }

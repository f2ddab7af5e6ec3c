/*
 * Gives tests bounded waiting, either by polling a predicate or by blocking on a flag that another
 * thread sets, and reads back what the log gained after a remembered offset.
 */
#include "tests/support/svcstub/TestWait.h"

#include "shared/foundation/Log.h"

#include <boost/filesystem/operations.hpp>

#include <fstream>
#include <iterator>
#include <thread>

namespace vltest {

bool eventually(const std::function<bool()>& ready)
{
    // The steady clock keeps the bound unaffected when the wall clock is changed.
    const auto deadline = std::chrono::steady_clock::now() + WAIT_LIMIT;
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void Flag::set()
{
    std::lock_guard<std::mutex> lock(mutex_);
    set_ = true;
    cv_.notify_all();
}

bool Flag::wait()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate lets a set() that came before wait() count, and ignores spurious wakeups.
    return cv_.wait_for(lock, WAIT_LIMIT, [this] { return set_; });
}

bool Flag::isSet()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
}

LogTail::LogTail() : path_(Log::getLogFilePath())
{
    boost::system::error_code ec;
    start_ = boost::filesystem::file_size(path_, ec);
    // With no log file yet, text() later returns the file from its beginning.
    if (ec)
        start_ = 0;
}

std::string LogTail::text() const
{
    std::ifstream in(path_.string(), std::ios::binary);
    if (!in)
        return {};
    in.seekg(static_cast<std::streamoff>(start_));
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

} // namespace vltest

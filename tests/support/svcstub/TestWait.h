#pragma once

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

namespace vltest {

// The bound of every wait in the tests that use this support.
inline constexpr std::chrono::seconds WAIT_LIMIT{10};

// Polls the predicate until it holds or WAIT_LIMIT passed; true when it held.
bool eventually(const std::function<bool()>& ready);

// A condition to wait for with a bound; set() from any thread.
class Flag {
public:
    void set();
    bool wait();
    bool isSet();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool set_ = false;
};

// What the process wrote to its log since this object was made.
class LogTail {
public:
    LogTail();
    std::string text() const;
    bool contains(const std::string& part) const { return text().find(part) != std::string::npos; }

private:
    boost::filesystem::path path_;
    std::uintmax_t start_ = 0;
};

} // namespace vltest

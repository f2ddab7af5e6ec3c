#pragma once

#include "platform/esl/Error.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace DB {

// The error of the database server: a text and an engine error code. The code decides
// whether a transaction may be retried; the server's own errors carry OWN_ERROR.
class DBExc : public std::runtime_error {
public:
    static constexpr std::int32_t OWN_ERROR = -99998;

    // "DB Engine error <code>, file \"<unit>\", line <line>"
    DBExc(std::int32_t engineCode, const char* unit, int line);
    explicit DBExc(const std::string& message);
    explicit DBExc(const char* message);

    std::int32_t code() const noexcept { return code_; }

private:
    std::int32_t code_;
};

// A page-data file that the client asked for is not there: answered as an error, the
// connection stays.
class DataNotFound : public DBExc {
public:
    using DBExc::DBExc;
};

// Runs one engine call and turns an engine failure into a DBExc with the same code,
// naming the unit and line that made the call.
template <typename Fn>
auto engineCall(const char* unit, int line, Fn&& fn) -> decltype(fn())
{
    try {
        return fn();
    } catch (const esl::Error& e) {
        throw DBExc(e.code(), unit, line);
    }
}

} // namespace DB

// Wraps one engine expression; the translation unit defines DB_UNIT with its name.
#define DB_ENGINE(expr) ::DB::engineCall(DB_UNIT, __LINE__, [&]() { return expr; })

/*
 * Builds the server's database errors so that an engine failure keeps the engine's own code, while
 * an error raised from plain text carries the shared code OWN_ERROR.
 */
#include "VLDBServer/DBExc.h"

namespace DB {

namespace {
std::string engineText(std::int32_t code, const char* unit, int line)
{
    return "DB Engine error " + std::to_string(code) + ", file \"" + unit + "\", line " + std::to_string(line);
}
} // namespace

DBExc::DBExc(std::int32_t engineCode, const char* unit, int line)
    : std::runtime_error(engineText(engineCode, unit, line)), code_(engineCode)
{
}

DBExc::DBExc(const std::string& message) : std::runtime_error(message), code_(OWN_ERROR) {}

DBExc::DBExc(const char* message) : std::runtime_error(message), code_(OWN_ERROR) {}

} // namespace DB

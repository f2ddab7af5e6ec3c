#pragma once

#include <QString>

#include <cstdint>

namespace complement {

// Records stamped before 2000-01-01 00:00:00 UTC carry no real receipt time.
inline constexpr std::int64_t FIRST_REAL_TIME = 946684800;

// The "Received" cell: local date and time in the user's format, empty for a time that
// is not after the first real one.
QString receivedText(std::int64_t time);

} // namespace complement

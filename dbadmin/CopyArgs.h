#pragma once

#include <ctime>
#include <string>

namespace dbadmin {

// The sub-arguments of the copy packs (-cp) option.
struct CopyArgs {
    // "endpoint\name" of the source database.
    std::string source;
    // The receipt window: from start (inclusive) to end (exclusive); 0 leaves a side open.
    std::time_t start = 0;
    std::time_t end = 0;
};

// Reads and checks them; a usage error throws std::invalid_argument with its message.
CopyArgs readCopyArgs(int count, wchar_t** args);

} // namespace dbadmin

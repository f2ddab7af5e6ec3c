#include "platform/failurereason/FailureReason.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace platform {

namespace {

// The descriptor the variable names, read again at each failure: the loading program sets
// it for the job at hand.
int failureDescriptor()
{
    const char* text = std::getenv("VL_CAPTURE_FAILURE_FD");
    if (!text || !*text)
        return -1;
    int fd = -1;
    const auto [end, error] = std::from_chars(text, text + std::strlen(text), fd);
    return error == std::errc() && *end == '\0' && fd > 2 ? fd : -1;
}

} // namespace

void reportFailureReason(std::string_view text) noexcept
{
    try {
        const int fd = failureDescriptor();
        if (fd < 0)
            return;
        std::string line(text);
        for (char& c : line)
            if (c == '\n' || c == '\r')
                c = ' ';
        line += '\n';
        // One write: a pipe takes a line this short whole, and a full pipe drops it.
        while (::write(fd, line.data(), line.size()) < 0 && errno == EINTR) {
        }
    } catch (...) {
    }
}

} // namespace platform

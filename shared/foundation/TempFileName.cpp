/*
 * Replaces characters that do not belong in a file name and probes numbered names until lstat
 * reports one as absent. The name found is not reserved, so it is free only as of that check.
 */
#include "shared/foundation/TempFileName.h"

#include "shared/foundation/FileUtil.h"

#include <sys/stat.h>

#include <cerrno>

namespace tempFileName {
namespace {

std::string replaceUnsafe(std::string text)
{
    for (char& c : text) {
        // Without the unsigned type, UTF-8 bytes from 0x80 up could be negative and count as
        // control characters.
        auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f)
            c = '_';
    }
    return text;
}

} // namespace

std::string sanitizePrefix(const std::string& prefix)
{
    if (prefix == "." || prefix == "..")
        fileUtil::throwErrno("Invalid prefix for a temporary file name", prefix, EINVAL);
    return replaceUnsafe(prefix);
}

std::string sanitizeSuffix(const std::string& suffix) { return replaceUnsafe(suffix); }

boost::filesystem::path firstFreeName(const boost::filesystem::path& folder, const std::string& prefix,
                                      const std::string& suffix, unsigned long long start)
{
    for (unsigned long long number = start;; number += 17) {
        boost::filesystem::path candidate = folder / (prefix + "_" + std::to_string(number) + suffix);
        struct stat st;
        // lstat: a dangling link still takes the name.
        if (::lstat(candidate.c_str(), &st) != 0) {
            // A missing folder also gives ENOENT, so its first candidate is returned. Other errors
            // throw, since trying further numbers might never end.
            if (errno == ENOENT)
                return candidate;
            fileUtil::throwErrno("Cannot check a temporary file name", candidate, errno);
        }
    }
}

} // namespace tempFileName

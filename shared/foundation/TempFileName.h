#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

// Names of temporary upload files: folder / (prefix + "_" + number + suffix).
namespace tempFileName {

// The prefix or suffix as it may stand in a file name: "/", "\", NUL and other
// control characters become "_". Throws boost::filesystem::filesystem_error
// (invalid argument) for the prefixes "." and "..".
std::string sanitizePrefix(const std::string& prefix);
std::string sanitizeSuffix(const std::string& suffix);

// The first name, starting at the number start and going up in steps of 17 (past
// 9999 if need be), under which nothing exists in the folder. Prefix and suffix are
// taken as they are.
boost::filesystem::path firstFreeName(const boost::filesystem::path& folder, const std::string& prefix,
                                      const std::string& suffix, unsigned long long start);

} // namespace tempFileName

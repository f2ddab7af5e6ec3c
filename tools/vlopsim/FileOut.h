#pragma once

#include <boost/filesystem/path.hpp>

#include <string>
#include <sys/types.h>

namespace vlopsim {

// Writes the file whole or not at all: a temporary file beside it, synced, renamed over
// it, and the folder synced. Makes missing folders. Throws std::runtime_error.
void writeFileAtomic(const boost::filesystem::path& file, const std::string& bytes, mode_t mode = 0644);

} // namespace vlopsim

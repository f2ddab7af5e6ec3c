#pragma once

#include <stdexcept>
#include <string>

namespace Compress {

// The one exception of the zip writer, the zip reader and zlib compression. Its text
// names the archive, file or entry concerned, each between double quotes.
class ZipExc : public std::runtime_error {
public:
    explicit ZipExc(const std::string& message) : std::runtime_error(message) {}
};

} // namespace Compress

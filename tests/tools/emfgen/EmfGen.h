#pragma once

#include <stdexcept>
#include <string>

namespace emfgen {

class GenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Writes one page metafile described by the JSON text `description` to `path`.
// The description format is documented in README.md beside this file. Throws GenError
// on a description it cannot follow.
void writePage(const std::string& description, const std::string& path);

} // namespace emfgen

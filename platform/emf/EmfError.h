#pragma once

#include <stdexcept>

namespace emf {

// Page bytes that cannot be read as a metafile: a size or offset outside the data, a
// header that is not one, a record that does not hold what its type requires.
class EmfError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

} // namespace emf

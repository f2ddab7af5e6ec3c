/*
 * Builds a CVLJob from the raw bytes of a fixture file, copied into a shared buffer; a file that
 * cannot be opened throws std::runtime_error.
 */
#include "preview/shell/tests/FixtureJob.h"

#include "shared/foundation/SharedMemBuffer.h"

#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace pvtest {

std::unique_ptr<CVLJob> fixtureJob(const std::string& file)
{
    // Binary mode keeps the bytes, and so the size handed on, free of line-end translation.
    std::ifstream in(std::string(VL_VLMETA_FIXTURES) + "/" + file, std::ios::binary);
    if (!in)
        throw std::runtime_error("missing fixture " + file);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    std::shared_ptr<unsigned char[]> data(new unsigned char[bytes.size()]);
    std::memcpy(data.get(), bytes.data(), bytes.size());
    return std::make_unique<CVLJob>(SharedMemBuffer(std::move(data), bytes.size()), nullptr, false);
}

} // namespace pvtest

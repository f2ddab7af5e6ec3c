/*
 * Turns JSON page descriptions into EMF files through emfgen and reads files back whole as bytes;
 * pageBytes chains the two through a temporary folder for tests that need just the data.
 */
#include "platform/emf/tests/PageFixture.h"

#include <fstream>
#include <sstream>
#include <stdexcept>


#include "tests/tools/emfgen/EmfGen.h"

namespace emftest {

std::filesystem::path fixtureDir()
{
    return VL_EMF_FIXTURES;
}

std::string readFile(const std::filesystem::path& path)
{
    // Binary mode keeps the bytes as they are on platforms that translate line ends.
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::filesystem::path writePage(const TempDir& dir, const std::string& name, const std::string& description)
{
    const std::filesystem::path out = dir.path() / (name + ".emf");
    emfgen::writePage(description, out.string());
    return out;
}

std::string pageBytes(const std::string& description)
{
    TempDir dir;
    return readFile(writePage(dir, "page", description));
}

} // namespace emftest

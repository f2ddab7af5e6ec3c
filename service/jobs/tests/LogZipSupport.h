#pragma once
// Zip archives of a log upload in tests: the desktop program's archive, and what an
// archive holds as the independent unzip tool sees it.

#include "shared/foundation/Zip.h"
#include "shared/foundation/tests/ChildRun.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace logziptest {

inline std::string readFile(const boost::filesystem::path& path)
{
    boost::filesystem::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of a zip archive as the desktop program sends it: one entry "VLDesk.log".
inline std::string desktopZip(const boost::filesystem::path& scratch)
{
    const boost::filesystem::path file = scratch / "desktop.zip";
    {
        Compress::Zip zip(file, -1);
        const std::string text = "desktop line\n";
        zip.addFileFromData("VLDesk.log", text.data(), static_cast<std::uint32_t>(text.size()));
        zip.close();
    }
    std::string bytes = readFile(file);
    boost::filesystem::remove(file);
    return bytes;
}

// Runs the tool; its standard output (a failed test when it does not exit with 0).
inline std::string runTool(const std::vector<std::string>& argv, const boost::filesystem::path& workDir)
{
    testchild::ChildRun child(argv, {}, std::filesystem::path(workDir.string()));
    EXPECT_EQ(child.wait(), 0) << child.out() << child.err();
    return child.out();
}

// The archive's entry names, sorted, after unzip's own test of every entry passed.
inline std::vector<std::string> checkedEntries(const boost::filesystem::path& archive,
                                               const boost::filesystem::path& workDir)
{
    runTool({"unzip", "-tq", archive.string()}, workDir);
    const std::string listing = runTool({"unzip", "-Z1", archive.string()}, workDir);
    std::vector<std::string> names;
    for (std::size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1)
        names.push_back(listing.substr(at, end - at));
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace logziptest

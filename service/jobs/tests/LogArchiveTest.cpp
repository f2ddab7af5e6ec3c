// The archive of a log upload: the client's zip with the service's log files added, in a
// temporary file that never outlives the archive object, whatever fails.
#include "service/core/tests/OwnProgramData.h"
#include "service/jobs/LogArchive.h"
#include "shared/foundation/Platform.h"
#include "shared/foundation/Zip.h"
#include "shared/foundation/tests/ChildRun.h"

#include <gtest/gtest.h>

#include <boost/filesystem/fstream.hpp>

#include <fstream>
#include <iterator>

namespace {

namespace fs = boost::filesystem;

void writeFile(const fs::path& path, const std::string& text)
{
    fs::ofstream out(path, std::ios::binary);
    out << text;
}

std::string readFile(const fs::path& path)
{
    fs::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class LogArchiveTest : public testing::Test, protected OwnProgramData {
protected:
    LogArchiveTest()
    {
        fs::create_directories(logs_);
        writeFile(logs_ / "VLService.log", "service line\n");
        writeFile(logs_ / "VLService.oldlog", std::string(5000, 'o'));
        writeFile(logs_ / "VLDBServer.log", "database line\n");
        fs::create_directories(logs_ / "Peers");
        writeFile(logs_ / "Peers" / "inner.log", "not added");
    }

    fs::path tmp() const { return Platform::inst().vellomarSystemConfigDir() / "Tmp"; }
    bool tmpHoldsNoFile() const { return !fs::is_directory(tmp()) || fs::is_empty(tmp()); }

    // A zip archive as the desktop program sends it.
    std::string clientZip()
    {
        const fs::path file = programData / "client.zip";
        {
            Compress::Zip zip(file, -1);
            const std::string text = "desktop line\n";
            zip.addFileFromData("VLDesk.log", text.data(), static_cast<std::uint32_t>(text.size()));
            zip.close();
        }
        std::string bytes = readFile(file);
        fs::remove(file);
        return bytes;
    }

    std::string run(const std::vector<std::string>& argv)
    {
        testchild::ChildRun child(argv, {}, std::filesystem::path(programData.string()));
        EXPECT_EQ(child.wait(), 0) << child.out() << child.err();
        return child.out();
    }

    const fs::path logs_ = programData / "logs";
};

TEST_F(LogArchiveTest, TheClientsEntriesAndEachServiceLogFileUnderTheHostPrefix)
{
    for (const bool withClientLogs : {true, false}) {
        SCOPED_TRACE(withClientLogs);
        const std::string client = withClientLogs ? clientZip() : std::string();
        std::vector<std::uint64_t> sizes;
        fs::path archivePath;
        {
            VLSvc::LogArchive archive(client.data(), client.size(), logs_, "host.example.test",
                                      [&](std::uint64_t bytes) { sizes.push_back(bytes); });
            archivePath = archive.path();
            EXPECT_EQ(archivePath.parent_path(), tmp());
            EXPECT_TRUE(archivePath.filename().string().starts_with("logs_")) << archivePath;
            EXPECT_EQ(archivePath.extension(), ".zip");

            run({"unzip", "-tq", archivePath.string()});
            std::string listing = run({"unzip", "-Z1", archivePath.string()});
            std::vector<std::string> names;
            for (std::size_t at = 0, end; (end = listing.find('\n', at)) != std::string::npos; at = end + 1)
                names.push_back(listing.substr(at, end - at));
            std::sort(names.begin(), names.end());
            std::vector<std::string> expected{"host.example.testVLDBServer.log", "host.example.testVLService.log",
                                              "host.example.testVLService.oldlog"};
            if (withClientLogs)
                expected.insert(expected.begin(), "VLDesk.log");
            EXPECT_EQ(names, expected);
            EXPECT_EQ(run({"unzip", "-p", archivePath.string(), "host.example.testVLService.log"}),
                      "service line\n");
        }
        ASSERT_EQ(sizes.size(), 3u);
        EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
        EXPECT_FALSE(fs::exists(archivePath));
        EXPECT_TRUE(tmpHoldsNoFile());
    }
}

TEST_F(LogArchiveTest, AFailedPreparationLeavesNoFileBehind)
{
    const std::string client = clientZip();
    const std::string notZip = "these bytes are no zip archive at all";
    struct Case {
        const char* name;
        const std::string& bytes;
        fs::path folder;
        bool tempFileError;
    };
    const Case cases[] = {
        {"client bytes not a zip archive", notZip, logs_, false},
        {"log folder missing", client, programData / "nowhere", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            VLSvc::LogArchive archive(c.bytes.data(), c.bytes.size(), c.folder, "h", {});
            ADD_FAILURE() << "built " << archive.path();
        } catch (const VLSvc::LogArchive::TempFileError& e) {
            EXPECT_TRUE(c.tempFileError) << e.what();
        } catch (const std::exception& e) {
            EXPECT_FALSE(c.tempFileError) << e.what();
        }
        EXPECT_TRUE(tmpHoldsNoFile());
    }

    // A Tmp that is no folder: the file cannot be made.
    fs::remove_all(tmp());
    fs::create_directories(tmp().parent_path());
    writeFile(tmp(), "in the way");
    EXPECT_THROW(VLSvc::LogArchive(client.data(), client.size(), logs_, "h", {}), VLSvc::LogArchive::TempFileError);
    EXPECT_EQ(readFile(tmp()), "in the way");
}

} // namespace

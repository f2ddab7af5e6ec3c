// The archive of a log upload: the client's zip with the service's log files added, in a
// temporary file that never outlives the archive object, whatever fails.
#include "service/core/tests/OwnProgramData.h"
#include "service/jobs/LogArchive.h"
#include "service/jobs/tests/LogZipSupport.h"
#include "shared/foundation/Platform.h"

#include <gtest/gtest.h>

#include <boost/filesystem/fstream.hpp>

#include <fstream>
#include <iterator>

namespace {

namespace fs = boost::filesystem;

// Binary mode keeps "\n" as one byte on every platform, so contents can be compared exactly.
void writeFile(const fs::path& path, const std::string& text)
{
    fs::ofstream out(path, std::ios::binary);
    out << text;
}

// OwnProgramData is a base class, so programData is set before logs_ is initialised from it, and
// the constructor body can then fill the log folder.
class LogArchiveTest : public testing::Test, protected OwnProgramData {
protected:
    LogArchiveTest()
    {
        fs::create_directories(logs_);
        writeFile(logs_ / "VLService.log", "service line\n");
        writeFile(logs_ / "VLService.oldlog", std::string(5000, 'o'));
        writeFile(logs_ / "VLDBServer.log", "database line\n");
        // A file in a subfolder. It is missing from the expected names below, which pins that only
        // files directly in the log folder are added.
        fs::create_directories(logs_ / "Peers");
        writeFile(logs_ / "Peers" / "inner.log", "not added");
    }

    fs::path tmp() const { return tmpFolder(); }
    // The zip is built in programData and removed again once its bytes are read, so it is not left
    // lying about when a test looks for leftover files.
    std::string clientZip() { return logziptest::desktopZip(programData); }

    const fs::path logs_ = programData / "logs";
};

// Runs twice, with and without a zip from the client, and checks the archive while the object
// lives and the folder once it is gone.
TEST_F(LogArchiveTest, TheClientsEntriesAndEachServiceLogFileUnderTheHostPrefix)
{
    for (const bool withClientLogs : {true, false}) {
        SCOPED_TRACE(withClientLogs);
        // No client logs means a length of zero, which must give an archive of the service's files
        // alone instead of a failure over bytes that are no zip.
        const std::string client = withClientLogs ? clientZip() : std::string();
        std::vector<std::uint64_t> sizes;
        // Declared outside the block, because the path is needed after the archive object has been
        // destroyed.
        fs::path archivePath;
        {
            VLSvc::LogArchive archive(client.data(), client.size(), logs_, "host.example.test",
                                      [&](std::uint64_t bytes) { sizes.push_back(bytes); });
            archivePath = archive.path();
            EXPECT_EQ(archivePath.parent_path(), tmp());
            EXPECT_TRUE(archivePath.filename().string().starts_with("logs_")) << archivePath;
            EXPECT_EQ(archivePath.extension(), ".zip");

            const std::vector<std::string> names = logziptest::checkedEntries(archivePath, programData);
            // The prefix is put before the file name with no separator. The list is in byte order,
            // as checkedEntries() sorts it: ".log" comes before ".oldlog", and "VLDesk.log" goes
            // to the front because capital letters sort before small ones.
            std::vector<std::string> expected{"host.example.testVLDBServer.log", "host.example.testVLService.log",
                                              "host.example.testVLService.oldlog"};
            if (withClientLogs)
                expected.insert(expected.begin(), "VLDesk.log");
            EXPECT_EQ(names, expected);
            // Reads one entry back through the unzip tool, so the content is checked as well as
            // the name.
            EXPECT_EQ(logziptest::runTool({"unzip", "-p", archivePath.string(), "host.example.testVLService.log"},
                                          programData),
                      "service line\n");
        }
        // Three reports in both runs, as many as there are service log files, so the client's own
        // entries cause none. The sizes may repeat but never shrink.
        ASSERT_EQ(sizes.size(), 3u);
        EXPECT_TRUE(std::is_sorted(sizes.begin(), sizes.end()));
        // The block has ended, so the destructor has run and must have removed the file.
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
        // A reference, so the strings it is bound to must outlive the table; both are locals
        // declared before it.
        const std::string& bytes;
        fs::path folder;
        // False in both rows: bad client bytes and a missing log folder must throw something other
        // than TempFileError, which is kept for a temporary file that cannot be made.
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
            // Reached only when the constructor did not throw, which is a failure in each case.
            ADD_FAILURE() << "built " << archive.path();
        } catch (const VLSvc::LogArchive::TempFileError& e) {
            EXPECT_TRUE(c.tempFileError) << e.what();
        } catch (const std::exception& e) {
            EXPECT_FALSE(c.tempFileError) << e.what();
        }
        // A constructor that throws gets no destructor call for its object, so the cleanup has to
        // come from what was already built inside it.
        EXPECT_TRUE(tmpHoldsNoFile());
    }

    // A Tmp that is no folder: the file cannot be made.
    fs::remove_all(tmp());
    fs::create_directories(tmp().parent_path());
    // A plain file now has the folder's name, so no file can be created beneath it.
    writeFile(tmp(), "in the way");
    EXPECT_THROW(VLSvc::LogArchive(client.data(), client.size(), logs_, "h", {}), VLSvc::LogArchive::TempFileError);
    // The file in the way must come through the failed attempt unchanged.
    EXPECT_EQ(logziptest::readFile(tmp()), "in the way");
}

} // namespace

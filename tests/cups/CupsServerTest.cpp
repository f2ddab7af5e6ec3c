// The private print server the print path's tests run against: a queue added to it is
// seen by its clients, and a job sent to the queue reaches a backend from the server's
// own backend folder with the environment the server was configured to pass on.

#include "tests/support/cups/PrivateCupsd.h"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A server with the recording backend, whose records go to a folder of the test.
class RecordingServer : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testcups::cupsInstalled())
            GTEST_SKIP() << "cupsd is not installed";
        fs::permissions(records.path(), fs::perms::owner_all);
        testcups::CupsdOptions options;
        options.backendEnvironment["VL_TEST_RECORD_DIR"] = records.path().string();
        server.emplace(options);
        server->installBackend(VL_TEST_RECORDER_BACKEND, "recorder", fs::perms::owner_all);
    }

    testfs::TempDir records;
    std::optional<testcups::PrivateCupsd> server;
};

TEST_F(RecordingServer, QueueIsSeenAndItsJobReachesTheBackend)
{

    const auto added = server->run({"/usr/sbin/lpadmin", "-p", "Recorder", "-E", "-v", "recorder:/"});
    ASSERT_EQ(added.exitCode, 0) << added.err << server->errorLog();
    const auto listed = server->run({"/usr/bin/lpstat", "-p", "Recorder"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("printer Recorder"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("enabled"), std::string::npos) << listed.out;

    const fs::path document = server->root() / "letter.txt";
    std::ofstream(document) << "Dear Anna,\n";
    const auto sent = server->run({"/usr/bin/lp", "-d", "Recorder", "-t", "Invoice 7", document.string()});
    ASSERT_EQ(sent.exitCode, 0) << sent.err;
    ASSERT_NE(sent.out.find("request id is Recorder-1"), std::string::npos) << sent.out;

    const fs::path job = records.path() / "job-1";
    ASSERT_TRUE(testcups::waitUntil([&] { return fs::exists(job / "done"); }, 20s)) << server->errorLog();
    std::ifstream argsFile(job / "args");
    std::vector<std::string> args;
    for (std::string line; std::getline(argsFile, line);)
        args.push_back(line);
    ASSERT_GE(args.size(), 5u);
    EXPECT_EQ(args[0], "1");
    EXPECT_EQ(args[2], "Invoice 7");
    EXPECT_EQ(args[3], "1");
    EXPECT_EQ(testchild::readFile(job / "setenv"), records.path().string() + "\n");
    EXPECT_EQ(testchild::readFile(job / "uid"), "0\n") << "a backend of mode 0700 runs as root";
    EXPECT_EQ(testchild::readFile(job / "data"), "Dear Anna,\n");
}

// The queue's PPD has the server prepare every document through CUPS's own filter chain, as
// for any printer: each document of a job reaches the backend as a PDF, one after the other,
// and plain text is taken too.
TEST_F(RecordingServer, TheQueuePpdHasEveryDocumentOfAJobPreparedAsAPdf)
{
    const auto added = server->run({"/usr/sbin/lpadmin", "-p", "Vellomar", "-E", "-v", "recorder:/", "-P", VL_QUEUE_PPD});
    ASSERT_EQ(added.exitCode, 0) << added.err << server->errorLog();

    const std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n"
                            "2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
                            "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 595 842]>>endobj\n"
                            "trailer<</Root 1 0 R>>\n%%EOF\n";
    const fs::path document = server->root() / "letter.pdf";
    std::ofstream(document, std::ios::binary) << pdf;
    const auto sent = server->run({"/usr/bin/lp", "-d", "Vellomar", "-t", "Invoice 7", document.string(),
                                   document.string()});
    ASSERT_EQ(sent.exitCode, 0) << sent.err;
    ASSERT_TRUE(testcups::waitUntil([&] { return fs::exists(records.path() / "job-1" / "done"); }, 20s)) << server->errorLog();
    const std::string data = testchild::readFile(records.path() / "job-1" / "data");
    EXPECT_EQ(data.rfind("%PDF-", 0), 0u) << data.substr(0, 200);
    std::size_t headers = 0;
    for (std::size_t at = data.find("%PDF-"); at != std::string::npos; at = data.find("%PDF-", at + 1))
        ++headers;
    EXPECT_EQ(headers, 2u) << "one PDF for each document";

    const fs::path text = server->root() / "letter.txt";
    std::ofstream(text) << "Dear Anna,\n";
    const auto taken = server->run({"/usr/bin/lp", "-d", "Vellomar", text.string()});
    EXPECT_EQ(taken.exitCode, 0) << taken.err;
}

TEST(PrivateCupsd, ListensOnLoopbackOnly)
{
    if (!testcups::cupsInstalled())
        GTEST_SKIP() << "cupsd is not installed";
    testcups::PrivateCupsd cupsd;
    const auto sockets = cupsd.run({"/usr/bin/ss", "-H", "-l", "-t", "-u", "-n", "-p"});
    ASSERT_EQ(sockets.exitCode, 0) << sockets.err;
    const std::string owner = "pid=" + std::to_string(cupsd.pid()) + ",";
    int ownSockets = 0;
    std::istringstream lines(sockets.out);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(owner) == std::string::npos)
            continue;
        ++ownSockets;
        EXPECT_NE(line.find(" 127.0.0.1:" + std::to_string(cupsd.port()) + " "), std::string::npos) << line;
    }
    EXPECT_EQ(ownSockets, 1) << sockets.out;
}

} // namespace

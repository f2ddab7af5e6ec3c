// The export table as the printing side sees it: calls without a session, the
// connection set after an abort, and the configuration id list.
#include "capture/tests/CaptureTestBase.h"

#include "servicelib/commands/CmdProcessorVLSvcI.h"
#include "servicelib/commands/PartCmds.h"

#include "servicelib/commands/CfgCmds.h"
#include "platform/process/ChildProcess.h"
#include "shared/foundation/Platform.h"

#include <chrono>
#include <set>
#include <sstream>

namespace capturetest {
namespace {

using ExportsTest = CaptureTest;

std::u16string listText(const char16_t* list)
{
    // Up to and including the empty string that ends the list.
    std::u16string text;
    for (const char16_t* p = list;; ++p) {
        text += *p;
        if (*p == u'\0' && p != list && p[-1] == u'\0')
            return text;
    }
}

TEST_F(ExportsTest, WithoutASessionPagesAndCloseFailSilently)
{
    start();
    EXPECT_EQ(add(pageBytes(1)), 0);
    EXPECT_EQ(close(1), 0);
    EXPECT_EQ(logged(), "");
    EXPECT_EQ(lib_->abortDoc(), 1);
    EXPECT_EQ(world_->service().requests().size(), 0u);
}

TEST_F(ExportsTest, AbortWithoutASessionLetsTheConnectionsGo)
{
    start(WorldSetup().withNodes(Nodes::None).withSvcRelay());
    // A failed start keeps its service connection open.
    EXPECT_EQ(create(u"Invoice 1").result, 0);
    EXPECT_GE(world_->svcRelay().openConnections(), 1);
    EXPECT_EQ(lib_->abortDoc(), 1);
    EXPECT_TRUE(vltest::eventually([&] { return world_->svcRelay().openConnections() == 0; }));
}

TEST_F(ExportsTest, ImpersonatedIdIsTheWholeListAndTheServiceIsNotAsked)
{
    start(WorldSetup().impersonating("u=ben/o=sales/a=acme"));
    char16_t* list = lib_->getCfgs();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(listText(list), std::u16string(u"u=ben/o=sales/a=acme\0\0", 22));
    lib_->releaseCfgs(list);
    EXPECT_EQ(world_->service().requests().size(), 0u);
}

TEST_F(ExportsTest, ListedIdsEachEndWithTheirNulAndTheListWithASecond)
{
    const std::string user = Platform::inst().osUser();
    start(WorldSetup().withNode("u=" + user + "/o=vertrieb-\xC3\xBC/a=acme").withNode("u=" + user + "/o=\xE8\xA1\x8C/a=acme"));
    char16_t* list = lib_->getCfgs();
    ASSERT_NE(list, nullptr) << logged();
    const std::u16string u16user = Platform::utf82utf16(user);
    std::u16string expected;
    for (const std::u16string& id : {u"u=" + u16user + u"/o=sales/a=acme", u"u=" + u16user + u"/o=vertrieb-ü/a=acme",
                                     u"u=" + u16user + u"/o=\u884C/a=acme"})
        expected += id + u'\0';
    expected += u'\0';
    // The stand-in lists its nodes in its own order; compare as a set of entries.
    const std::u16string got = listText(list);
    lib_->releaseCfgs(list);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t start = 0, end; (end = expected.find(u'\0', start)) != start; start = end + 1)
        EXPECT_NE(got.find(expected.substr(start, end - start + 1)), std::u16string::npos);
    EXPECT_EQ(got.substr(got.size() - 2), std::u16string(u"\0\0", 2));
    // The list asks for every node of the user, without inherited values.
    const auto asked = world_->serviceRequests(Ipc::GetAppCfg::TAG);
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_NE(asked.front().json.find("\"partial_id\":true"), std::string::npos);
    EXPECT_NE(asked.front().json.find("\"no_inherited\":true"), std::string::npos);
}

TEST_F(ExportsTest, ListFailsWithoutANode)
{
    start(WorldSetup().withNodes(Nodes::None));
    EXPECT_EQ(lib_->getCfgs(), nullptr);
    EXPECT_NE(logged().find("Error while getting valid cfg ids. No registered user nodes found"), std::string::npos);
}

TEST(CaptureLibrary, ExportsTheSixFunctionsAndNothingElse)
{
    const std::string path = CaptureLib::path();
    const char* const argv[] = {"nm", "-D", "--defined-only", "--format=just-symbols", path.c_str(), nullptr};
    const platform::CommandResult listed = platform::runCommand(argv, std::chrono::seconds(30));
    ASSERT_EQ(listed.exitCode, 0);
    std::set<std::string> symbols;
    std::istringstream lines(listed.output);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            symbols.insert(line);
    // The version script's own node name, when the linker writes one, is no function.
    symbols.erase("VLBIDLL");
    const std::set<std::string> expected{"VL_AddPage",  "VL_CloseDoc",  "VL_AbortDoc",
                                         "VL_CreateDocV6", "VL_GetCfgs", "VL_ReleaseCfgs"};
    EXPECT_EQ(symbols, expected);
}

} // namespace
} // namespace capturetest

// Which configuration node and which database a new mailing gets, from the nodes the
// service knows for the user and the id the printing side remembers.
#include "capture/tests/CaptureTestBase.h"

#include "servicelib/commands/CmdProcessorVLSvcI.h"
#include "servicelib/commands/PartCmds.h"

#include "shared/foundation/Platform.h"

namespace capturetest {
namespace {

using StartupTest = CaptureTest;

enum class Requested { Nothing, UserNode, SecondNode, UnknownNode };

// The id the printing side would remember in each case. UnknownNode is a well-formed id that
// matches no node of the world, which differs from the empty id of Nothing.
std::u16string requestedId(Requested requested)
{
    switch (requested) {
    case Requested::Nothing: return u"";
    case Requested::UserNode: return Platform::utf82utf16(CaptureWorld::userNode());
    case Requested::SecondNode: return Platform::utf82utf16(CaptureWorld::secondNode());
    case Requested::UnknownNode: return u"u=nobody/o=sales/a=acme";
    }
    // Reached only by a value outside the enumerators; each of them returns inside the switch.
    return u"";
}

struct StartCase {
    const char* what;
    Nodes nodes;
    Requested requested;
    int result;
    bool temporary;     // the id carries "_" and the mailing is in ".temp"
    const char* error;  // the fetch's logged failure, for result 0
};

// GoogleTest finds this by its name and prints the case's description in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.what; }

class StartupCases : public CaptureTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartupCases, ResultPrefixAndDatabase)
{
    const StartCase& c = GetParam();
    start(WorldSetup().withNodes(c.nodes));
    const Created created = create(u"Invoice 7", requestedId(c.requested));
    EXPECT_EQ(created.result, c.result) << logged();
    if (c.result == 0) {
        // A failed start must leave the caller's buffer untouched, so it still holds the filler of
        // create() in full.
        EXPECT_EQ(created.buffer, std::u16string(VL_PACKID_BUF_UNITS, u'#'));
        EXPECT_NE(logged().find(std::string("Error while getting initial app cfg. ") + c.error), std::string::npos)
            << logged();
        return;
    }
    EXPECT_EQ(created.temporary, c.temporary);
    // The id is 20 characters long without the prefix, which create() has already cut off.
    EXPECT_EQ(created.id.size(), 20u);
    // The start stores the mailing without waiting; the first page waits for it.
    std::optional<Ipc::PackInfo> info;
    // stored() looks in the database that the prefix points to, so a mailing put into the other
    // database makes this time out.
    ASSERT_TRUE(vltest::eventually([&] { return (info = stored(created)).has_value(); }))
        << "not in " << created.db();
    EXPECT_EQ(info->folder, "new");
    EXPECT_EQ(info->status, 120);
    EXPECT_EQ(lib_->abortDoc(), 1);
}

// The answer is 1 when the requested id is itself one of the nodes found, and 2 when another node
// or the common root is used instead. Two nodes of one account share a tail and lead to the
// temporary database, unless one of them is requested; two accounts share no tail and fail.
INSTANTIATE_TEST_SUITE_P(
    Nodes, StartupCases,
    ::testing::Values(
        StartCase{"the requested node", Nodes::One, Requested::UserNode, 1, false, ""},
        StartCase{"another node requested", Nodes::One, Requested::UnknownNode, 2, false, ""},
        StartCase{"nothing requested", Nodes::One, Requested::Nothing, 2, false, ""},
        StartCase{"two nodes, one requested", Nodes::TwoInAccount, Requested::SecondNode, 1, false, ""},
        StartCase{"two nodes of one account", Nodes::TwoInAccount, Requested::Nothing, 2, true, ""},
        StartCase{"two accounts", Nodes::TwoAccounts, Requested::Nothing, 0, false,
                  "Multiple user configuration nodes found that does not have a common root"},
        StartCase{"no node", Nodes::None, Requested::UserNode, 0, false, "No user configuration found"}),
    [](const ::testing::TestParamInfo<StartCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, and they must be
        // unique: "two nodes, one requested" becomes two_nodes__one_requested.
        std::string name = info.param.what;
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

// The first request matches both nodes by prefix. The requested one is among them, so the
// procedure takes its id and asks again, which makes two node requests.
TEST_F(StartupTest, TwoNodesRequestedOneRestartsForIt)
{
    start(WorldSetup().withNodes(Nodes::TwoInAccount));
    ASSERT_EQ(create(u"Invoice 7", requestedId(Requested::SecondNode)).result, 1);
    const auto asked = world_->serviceRequests(Ipc::GetAppCfg::TAG);
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_NE(asked.back().json.find(CaptureWorld::secondNode()), std::string::npos) << asked.back().json;
    // The parts come from the requested node.
    for (std::uint8_t tag : {std::uint8_t(Ipc::GetPOCfg::TAG), std::uint8_t(Ipc::GetRegCfg::TAG),
                             std::uint8_t(Ipc::GetPresetsCfg::TAG)}) {
        const auto parts = world_->serviceRequests(tag);
        // One request for each part shows that the first, ambiguous reply asked for no parts.
        ASSERT_EQ(parts.size(), 1u);
        EXPECT_NE(parts.front().json.find(CaptureWorld::secondNode()), std::string::npos);
    }
    lib_->abortDoc();
}

TEST_F(StartupTest, TemporaryMailingIsReadableThroughTheTemporaryDatabase)
{
    start(WorldSetup().withNodes(Nodes::TwoInAccount));
    // No preset matches this name: the temporary path applies none.
    const Created created = create(u"Letter to nobody");
    // No id was requested, so nothing matched and the answer is 2; the temporary database shows
    // only in the prefix.
    ASSERT_EQ(created.result, 2) << logged();
    ASSERT_TRUE(created.temporary);
    EXPECT_EQ(std::u16string(created.buffer.c_str()), u"_" + Platform::utf82utf16(created.id));
    ASSERT_EQ(add(pageBytes(1)), 1);
    EXPECT_EQ(close(1), 1);
    const auto info = world_->packInfo(CaptureWorld::TEMP_DB_NAME, created.id);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status, 100);
    EXPECT_EQ(world_->page(CaptureWorld::TEMP_DB_NAME, created.id, "DDT320001.TDD"), pageBytes(1));
    // The mailing must be in the temporary database alone, with no copy in the node's own.
    EXPECT_FALSE(world_->packInfo(CaptureWorld::DB_NAME, created.id));
    EXPECT_NE(logged().find("Pack " + created.id + " stored in temporary DB"), std::string::npos);
    // Neither Reg, PO nor presets were asked for.
    EXPECT_TRUE(world_->serviceRequests(Ipc::GetPresetsCfg::TAG).empty());
}

} // namespace
} // namespace capturetest

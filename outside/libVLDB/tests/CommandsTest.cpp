// Every database command through a real proxy and stub on loopback: what the client
// sets arrives on the server, and what the server answers arrives on the client.
#include "outside/libVLDB/tests/DBTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

namespace vldbtest {
namespace {

using namespace Ipc::DB;
using Ipc::PackInfo;
using Ipc::PackInfoPartial;
using Ipc::UseInfo;
using Ipc::UseInfos;

constexpr std::uint64_t MIB = 1024 * 1024;

// A cast to a reference throws std::bad_cast when the command is of another class, so a mix-up
// shows as an exception and not as a read through a null pointer.
template <class T>
T& as(Ipc::CmdI& cmd)
{
    return dynamic_cast<T&>(cmd);
}

// Client and server each build this record from the id alone and compare it with ==, so nothing
// has to be shared between the two sides. All its numbers differ, so two members swapped on the
// way make the comparison fail. The title contains a two-byte UTF-8 character and one number is
// negative, to cover both in the JSON text.
PackInfo fullRecord(const std::string& id)
{
    return PackInfo(id, "upload", -3, 2, 5, 6, 1700000000, 1700000100, 1700000200, "Letters \xc3\xa4", "queued",
                    UseInfos{UseInfo(UseInfo::UPLOAD_LOCK, "srv1", "", 0, 1700000300)}, "u:anna/acme");
}

// One command's trip. make and check run on the test's thread, check only after all replies have
// been dispatched; serve is called from ServerProc::dispatch when the request arrives. serve and
// check therefore see different objects: the server's received command and the client's original
// one.
struct Case {
    std::string label;
    std::string visit;  // the client visit the reply must reach
    std::function<std::shared_ptr<Ipc::CmdI>(std::shared_ptr<Ipc::CmdProcessorI>)> make;
    std::function<void(Ipc::CmdI&)> serve;  // checks the request, sets the response
    std::function<void(Ipc::CmdI&)> check;  // checks the reply
};

// The commands that carry raw bytes besides their JSON part, each with a payload of n bytes. The
// lambdas capture n by value because they run after this function has returned.
std::vector<Case> payloadCases(std::uint64_t n)
{
    const std::string tag = std::to_string(n) + " bytes";
    return {
        {"SetData " + tag, "SetData",
         [n](auto p) { return std::make_shared<SetData>(p, "doc1", "page" + std::to_string(n), patternBytes(n)); },
         [n](Ipc::CmdI& c) {
             auto& cmd = as<SetData>(c);
             EXPECT_EQ(cmd.docId(), "doc1");
             EXPECT_EQ(cmd.dataName(), "page" + std::to_string(n));
             EXPECT_TRUE(samePattern(cmd.data().data(), cmd.data().size(), n));
         },
         [](Ipc::CmdI&) {}},
        {"GetData " + tag, "GetData", [](auto p) { return std::make_shared<GetData>(p, "doc2", "p1"); },
         [n](Ipc::CmdI& c) {
             auto& cmd = as<GetData>(c);
             EXPECT_EQ(cmd.docId(), "doc2");
             EXPECT_EQ(cmd.dataName(), "p1");
             SharedMemBuffer bytes = patternBytes(n);
             MemBuffer<0> data;
             data.resize(n);
             // With n 0 the buffers' data() may be null, which memcpy does not allow even for a
             // length of 0.
             if (n > 0)
                 std::memcpy(data.data(), bytes.data(), n);
             cmd.setResp(std::move(data));
         },
         [n](Ipc::CmdI& c) {
             auto& cmd = as<GetData>(c);
             EXPECT_TRUE(samePattern(cmd.resp().data(), cmd.resp().size(), n));
         }},
        {"SavePack " + tag, "SavePack",
         [n](auto p) { return std::make_shared<SavePack>(p, std::make_shared<PackInfo>(fullRecord("pk1")), patternBytes(n)); },
         [n](Ipc::CmdI& c) {
             auto& cmd = as<SavePack>(c);
             // The whole record is compared, while the payload is checked against a pattern that
             // both sides compute from n.
             EXPECT_EQ(cmd.inf(), fullRecord("pk1"));
             EXPECT_TRUE(samePattern(cmd.packData().data(), cmd.packData().size(), n));
         },
         [](Ipc::CmdI& c) { EXPECT_EQ(as<SavePack>(c).inf(), fullRecord("pk1")); }},
        {"GetPack " + tag, "GetPack",
         [](auto p) {
             // The folder and title carry the marker for a value that is not set. It must arrive
             // as that marker and not as an empty string, which serve checks below.
             PackInfo key("pk2", PackInfoPartial::STR_INVALID, PackInfoPartial::STR_INVALID);
             key.users.push_back(UseInfo(UseInfo::OPEN_PROCESSING, "pc7", "anna", 4711));
             return std::make_shared<GetPack>(p, key);
         },
         [n](Ipc::CmdI& c) {
             auto& cmd = as<GetPack>(c);
             EXPECT_EQ(cmd.inf().id, "pk2");
             EXPECT_FALSE(cmd.inf().folderValid());
             EXPECT_EQ(cmd.inf().title, PackInfoPartial::STR_INVALID);
             // A failed ASSERT returns from this lambda before users[0] is read, so an empty list
             // is not indexed; the response then stays unset.
             ASSERT_EQ(cmd.inf().users.size(), 1u);
             EXPECT_EQ(cmd.inf().users[0], UseInfo(UseInfo::OPEN_PROCESSING, "pc7", "anna", 4711));
             cmd.setResp(std::make_shared<PackInfo>(fullRecord("pk2")), patternBytes(n));
         },
         [n](Ipc::CmdI& c) {
             auto& cmd = as<GetPack>(c);
             // A reply with an empty payload counts as not OK: respOK is false for n 0 and true
             // for 1 byte. The record travels independently of that, so it is checked in both
             // cases.
             EXPECT_EQ(cmd.respOK(), n > 0);
             ASSERT_TRUE(cmd.pInf());
             EXPECT_EQ(cmd.inf(), fullRecord("pk2"));
             EXPECT_TRUE(samePattern(cmd.packData().data(), cmd.packData().size(), n));
         }},
    };
}

std::vector<Case> plainCases()
{
    // The GetPackInfos case passes the address of this string, and its make lambda runs after
    // plainCases has returned. A plain local would be gone by then; a static one stays valid and
    // needs no capture.
    static const std::string upload = "upload";
    return {
        {"Connect answered with an error", "Connect",
         [](auto p) { return std::make_shared<Connect>(p, "Sales", Connect::EXISTING); },
         [](Ipc::CmdI& c) {
             auto& cmd = as<Connect>(c);
             EXPECT_EQ(cmd.dbName(), "Sales");
             EXPECT_EQ(cmd.openMode(), Connect::EXISTING);
             // The same setResp decides the outcome: a text means that connecting failed and comes
             // back through error(), while the call without arguments in the next case means
             // success.
             cmd.setResp("Database Sales does not exist");
         },
         [](Ipc::CmdI& c) {
             EXPECT_FALSE(as<Connect>(c).connectOK());
             EXPECT_EQ(as<Connect>(c).error(), "Database Sales does not exist");
         }},
        {"Connect answered with success", "Connect",
         [](auto p) { return std::make_shared<Connect>(p, "admin", static_cast<Connect::OpenMode>(2)); },
         [](Ipc::CmdI& c) {
             // The mode is compared as a number, so the value cast from 2 on the client has to
             // arrive unchanged.
             EXPECT_EQ(as<Connect>(c).openMode(), 2);
             as<Connect>(c).setResp();
         },
         [](Ipc::CmdI& c) { EXPECT_TRUE(as<Connect>(c).connectOK()); }},
        {"GetCfgPart with a stored part", "GetCfgPart", [](auto p) { return std::make_shared<GetCfgPart>(p, "App/u:anna"); },
         [](Ipc::CmdI& c) {
             EXPECT_EQ(as<GetCfgPart>(c).key(), "App/u:anna");
             as<GetCfgPart>(c).setResp(json::Object{{"m", json::Value(0)}, {"x", json::Value("y")}});
         },
         [](Ipc::CmdI& c) {
             // The stored part has a member with the value 0, which must not be dropped on the
             // way: the comparison covers the whole object.
             EXPECT_EQ(as<GetCfgPart>(c).resp(), json::Value(json::Object{{"m", json::Value(0)}, {"x", json::Value("y")}}));
         }},
        {"GetCfgPart with nothing stored", "GetCfgPart", [](auto p) { return std::make_shared<GetCfgPart>(p, "Reg/x"); },
         [](Ipc::CmdI&) {}, [](Ipc::CmdI& c) { EXPECT_TRUE(as<GetCfgPart>(c).resp().isNull()); }},
        {"SetCfgPart storing", "SetCfgPart",
         [](auto p) { return std::make_shared<SetCfgPart>(p, "App/u:b", json::Object{{"a", json::Value(1)}}); },
         [](Ipc::CmdI& c) {
             EXPECT_EQ(as<SetCfgPart>(c).key(), "App/u:b");
             EXPECT_EQ(as<SetCfgPart>(c).jCfgData(), json::Value(json::Object{{"a", json::Value(1)}}));
         },
         [](Ipc::CmdI&) {}},
        {"SetCfgPart removing", "SetCfgPart",
         [](auto p) { return std::make_shared<SetCfgPart>(p, "App/u:b", json::Value(json_null())); },
         [](Ipc::CmdI& c) { EXPECT_TRUE(as<SetCfgPart>(c).jCfgData().isNull()); }, [](Ipc::CmdI&) {}},
        {"CfgIds", "CfgIds", [](auto p) { return std::make_shared<CfgIds>(p, "App/"); },
         [](Ipc::CmdI& c) {
             EXPECT_EQ(as<CfgIds>(c).prefix(), "App/");
             as<CfgIds>(c).setResp({"App/a", "App/b"});
         },
         [](Ipc::CmdI& c) { EXPECT_EQ(as<CfgIds>(c).moveResp(), (std::vector<std::string>{"App/a", "App/b"})); }},
        {"GetPackInfos", "GetPackInfos",
         [](auto p) {
             return std::make_shared<GetPackInfos>(GetPackInfos::ConstrArgs{p, &upload, 2, 1700000000, {"a", "b"}, -3, 0});
         },
         [](Ipc::CmdI& c) {
             auto& cmd = as<GetPackInfos>(c);
             // The client passed a pointer to the folder; the server gets the text itself.
             EXPECT_EQ(cmd.folder(), "upload");
             EXPECT_EQ(cmd.maxCount(), 2u);
             EXPECT_EQ(cmd.startTime(), 1700000000);
             // The ids are compared as a set, so the order in which they are written to the wire
             // does not matter.
             EXPECT_EQ(cmd.skipIds(), (std::unordered_set<std::string>{"a", "b"}));
             EXPECT_EQ(cmd.minStatus(), -3);
             EXPECT_EQ(cmd.maxStatus(), 0);
             // The second argument comes back as more(), next to the two records.
             cmd.setResp({fullRecord("c"), fullRecord("d")}, true);
         },
         [](Ipc::CmdI& c) {
             auto& cmd = as<GetPackInfos>(c);
             EXPECT_EQ(cmd.folder(), "upload");
             EXPECT_TRUE(cmd.more());
             EXPECT_EQ(cmd.moveResp(), (std::vector<PackInfo>{fullRecord("c"), fullRecord("d")}));
         }},
        {"GetPackInfo found", "GetPackInfo", [](auto p) { return std::make_shared<GetPackInfo>(p, "pk3"); },
         [](Ipc::CmdI& c) {
             EXPECT_EQ(as<GetPackInfo>(c).id(), "pk3");
             as<GetPackInfo>(c).setResp(std::make_shared<PackInfo>(fullRecord("pk3")));
         },
         [](Ipc::CmdI& c) {
             EXPECT_EQ(as<GetPackInfo>(c).id(), "pk3");
             // The pointer is tested before the next line dereferences what moveResp returns.
             ASSERT_TRUE(as<GetPackInfo>(c).resp());
             EXPECT_EQ(*as<GetPackInfo>(c).moveResp(), fullRecord("pk3"));
         }},
        {"GetPackInfo missing", "GetPackInfo", [](auto p) { return std::make_shared<GetPackInfo>(p, "none"); },
         [](Ipc::CmdI&) {}, [](Ipc::CmdI& c) { EXPECT_FALSE(as<GetPackInfo>(c).resp()); }},
        {"UpdatePackInfo with markers", "UpdatePackInfo",
         [](auto p) { return std::make_shared<UpdatePackInfo>(p, PackInfo("pk4", "deleted", PackInfoPartial::STR_INVALID)); },
         [](Ipc::CmdI& c) {
             auto& cmd = as<UpdatePackInfo>(c);
             EXPECT_EQ(*cmd.pInf(), PackInfo("pk4", "deleted", PackInfoPartial::STR_INVALID));
             // The constructor used here was given no status or time, so both must reach the
             // server as their invalid markers and not as 0, which would look like a real value.
             EXPECT_EQ(cmd.pInf()->status, PackInfoPartial::LONG_INVALID);
             EXPECT_EQ(cmd.pInf()->time, PackInfoPartial::TIME_INVALID);
             // The answer differs from the request on purpose. pInf() holds the sent record first
             // and the answered one afterwards, so the check on the client can tell whether the
             // reply replaced it.
             cmd.setResp(std::make_shared<PackInfo>("pk4", 7, PackInfoPartial::STR_INVALID, PackInfoPartial::STR_INVALID,
                                                    PackInfoPartial::TIME_INVALID));
         },
         [](Ipc::CmdI& c) {
             auto& cmd = as<UpdatePackInfo>(c);
             ASSERT_TRUE(cmd.pInf());
             EXPECT_EQ(*cmd.pInf(), PackInfo("pk4", 7, PackInfoPartial::STR_INVALID, PackInfoPartial::STR_INVALID,
                                             PackInfoPartial::TIME_INVALID));
         }},
        {"UpdatePackInfo of a missing mailing", "UpdatePackInfo",
         [](auto p) { return std::make_shared<UpdatePackInfo>(p, PackInfo("pk5", 1L, 2L, 3L)); },
         [](Ipc::CmdI& c) {
             // The last of the three numbers given to this constructor is the page count, so 3 is
             // expected.
             EXPECT_EQ(as<UpdatePackInfo>(c).pInf()->pageCount, 3);
             // A null response tells the client that there is no such mailing. The check then
             // expects pInf() to be null although the command was sent with a record, so the reply
             // must clear it.
             as<UpdatePackInfo>(c).setResp(nullptr);
         },
         [](Ipc::CmdI& c) { EXPECT_FALSE(as<UpdatePackInfo>(c).pInf()); }},
        {"ChangeDocId", "ChangeDocId", [](auto p) { return std::make_shared<ChangeDocId>(p, "old", "new"); },
         [](Ipc::CmdI& c) {
             // Both ids are checked separately, so an exchange of old and new would show.
             EXPECT_EQ(as<ChangeDocId>(c).oldId(), "old");
             EXPECT_EQ(as<ChangeDocId>(c).newId(), "new");
         },
         [](Ipc::CmdI&) {}},
        {"ErasePack", "ErasePack", [](auto p) { return std::make_shared<ErasePack>(p, "pk6"); },
         [](Ipc::CmdI& c) { EXPECT_EQ(as<ErasePack>(c).id(), "pk6"); }, [](Ipc::CmdI&) {}},
        {"MoveDocToDB", "MoveDocToDB", [](auto p) { return std::make_shared<MoveDocToDB>(p, "doc9", "anna"); },
         [](Ipc::CmdI& c) {
             EXPECT_EQ(as<MoveDocToDB>(c).docId(), "doc9");
             EXPECT_EQ(as<MoveDocToDB>(c).targetDB(), "anna");
         },
         [](Ipc::CmdI&) {}},
        {"DBNames", "DBNames", [](auto p) { return std::make_shared<DBNames>(p); },
         [](Ipc::CmdI& c) { as<DBNames>(c).setResp({"anna", "bob"}); },
         [](Ipc::CmdI& c) { EXPECT_EQ(as<DBNames>(c).moveResp(), (std::vector<std::string>{"anna", "bob"})); }},
        {"DBInfo", "DBInfo", [](auto p) { return std::make_shared<DBInfo>(p, "anna", true); },
         [](Ipc::CmdI& c) {
             EXPECT_EQ(as<DBInfo>(c).dbName(), "anna");
             EXPECT_TRUE(as<DBInfo>(c).details());
             // The line break has to survive the JSON text, where it is written as an escape.
             as<DBInfo>(c).setResp("line 1\nline 2");
         },
         [](Ipc::CmdI& c) { EXPECT_EQ(as<DBInfo>(c).moveResp(), "line 1\nline 2"); }},
    };
}

// The progress commands, answered by a stream of one message and the end marker.
std::vector<Case> progressCases()
{
    // The order matters: the first message opens the stream and the end marker closes it. This
    // lambda and the next are locals of progressCases, so the cases that use them hold copies.
    const auto openAndClose = [](Ipc::CmdI& c) {
        auto& cmd = dynamic_cast<ProgressCmdDBBase&>(c);
        cmd.firstProgressMsg("Starting");
        cmd.sendNoMoreProgress();  // queued behind the first, written after it
    };
    const auto oneMessage = [](Ipc::CmdI& c) {
        auto& cmd = dynamic_cast<ProgressCmdDBBase&>(c);
        // Successive calls of curProgress step through the stream: the first gives the message,
        // with 0 as its number, the second the end marker. Swapping the two checks, or adding
        // another call between them, would break the test.
        EXPECT_EQ(cmd.curProgress(), (ProgressCmdDBBase::Progress{0, "Starting"}));
        EXPECT_TRUE(ProgressCmdDBBase::isLastMsg(cmd.curProgress()));
    };
    return {
        {"Backup", "Backup", [](auto p) { return std::make_shared<Backup>(p, "/srv/b.vlbak"); },
         [=](Ipc::CmdI& c) {
             EXPECT_EQ(as<Backup>(c).pth(), "/srv/b.vlbak");
             openAndClose(c);
         },
         oneMessage},
        {"Restore", "Restore", [](auto p) { return std::make_shared<Restore>(p, "/srv/", true); },
         [=](Ipc::CmdI& c) {
             EXPECT_EQ(as<Restore>(c).pth(), "/srv/");
             EXPECT_TRUE(as<Restore>(c).all());
             openAndClose(c);
         },
         oneMessage},
        {"Cleanup", "Cleanup",
         [](auto p) { return std::make_shared<Cleanup>(p, std::unordered_set<std::string>{"d1", "d2"}); },
         [=](Ipc::CmdI& c) {
             EXPECT_EQ(as<Cleanup>(c).usedIds(), (std::unordered_set<std::string>{"d1", "d2"}));
             openAndClose(c);
         },
         oneMessage},
        {"Monitor", "Monitor", [](auto p) { return std::make_shared<Monitor>(p, "anna"); },
         [](Ipc::CmdI& c) {
             EXPECT_EQ(as<Monitor>(c).dbName(), "anna");
             // onStart sends the opening message of this stream, which the client expects as
             // NO_CHANGE with an empty text.
             as<Monitor>(c).onStart();
             as<Monitor>(c).sendNoMoreProgress();
         },
         [](Ipc::CmdI& c) {
             EXPECT_EQ(as<Monitor>(c).curProgress(), (ProgressCmdDBBase::Progress{Monitor::NO_CHANGE, ""}));
             EXPECT_TRUE(ProgressCmdDBBase::isLastMsg(as<Monitor>(c).curProgress()));
         }},
    };
}

// The order of this list is the order of sending, and the server relies on it to find the case for
// a request. The 17 plain cases come first, then 4 payload cases for each of 3 sizes, then the 4
// progress cases: 33 in all, with "SetData 0 bytes" at index 17.
std::vector<Case> allCases()
{
    std::vector<Case> cases = plainCases();
    // The casts give all three values one type, without which the braced list would have no type
    // to deduce. The sizes cover no payload, the smallest one and one of 5 MiB.
    for (std::uint64_t n : {std::uint64_t(0), std::uint64_t(1), 5 * MIB})
        for (Case& c : payloadCases(n))
            cases.push_back(std::move(c));
    for (Case& c : progressCases())
        cases.push_back(std::move(c));
    return cases;
}

// Every case is sent on one connection, pipelined; the replies come back in order and
// each reaches the visit of its class.
TEST(Commands, EveryCommandCarriesItsRequestAndResponse)
{
    const std::vector<Case> cases = allCases();
    DBServer server;
    // The server finds each request's case by its position on the connection.
    std::atomic<std::size_t> served{0};
    server.processor->serve = [&cases, &served](Ipc::CmdI& cmd) {
        // The first request takes case 0, the next case 1. at() throws if more requests arrive
        // than there are cases.
        const Case& c = cases.at(served++);
        // A trace applies only to the thread that sets it, so the label is set here as well for
        // checks that fail on the server's side.
        SCOPED_TRACE(c.label);
        c.serve(cmd);
    };
    auto client = std::make_shared<ClientProc>();
    auto proxy = server.proxy();
    // Keeping the commands serves two purposes: their addresses identify the entries in the
    // client's list, and the replies are read from these same objects.
    std::vector<std::shared_ptr<Ipc::CmdI>> sent;
    for (const Case& c : cases) {
        sent.push_back(c.make(client));
        proxy->sendCmd(sent.back());
    }
    // All replies are awaited before anything is checked, so the checks below read commands that
    // have already been visited.
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        ASSERT_TRUE(client->waitForDispatch(sent[i].get()));
    }
    EXPECT_TRUE(client->errors().empty());
    EXPECT_TRUE(server.processor->errors().empty());

    // seenList returns a copy, so the loop can go through it without holding the client's mutex.
    const auto seen = client->seenList();
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].label);
        std::vector<std::string> visits;
        for (const auto& s : seen)
            if (s.cmd.get() == sent[i].get())
                visits.push_back(s.visit);
        // Comparing the whole list finds a missing visit, a second visit and a visit of the wrong
        // class alike.
        EXPECT_EQ(visits, std::vector<std::string>{cases[i].visit});
        cases[i].check(*sent[i]);
    }
    // The client's list holds shared pointers to commands that were made with a shared pointer to
    // the client, so it is emptied before the test ends.
    client->forget();
}

// A connection reuses the memory of the payloads the server let go of: pages that
// arrive while the server still holds earlier ones keep their own bytes, round after
// round, as the server lets go of each round's pages.
TEST(Commands, PagesKeepTheirBytesWhileTheServerHoldsEarlierOnes)
{
    DBServer server;
    std::mutex heldMutex;
    std::vector<SharedMemBuffer> held;
    server.processor->serve = [&](Ipc::CmdI& cmd) {
        // serve does not run on the test's thread, while the test reads and clears the same list
        // further down.
        std::lock_guard<std::mutex> lock(heldMutex);
        // The buffer is kept after the command is done, which stops the connection from reusing
        // its memory until the list is cleared.
        held.push_back(as<SetData>(cmd).data());
    };
    auto client = std::make_shared<ClientProc>();
    auto proxy = server.proxy();
    // The mix of equal, smaller and larger pages means that memory freed by one page may fit the
    // next exactly, be too large for it or too small.
    const std::vector<std::uint64_t> sizes = {MIB, MIB / 4, 2 * MIB, MIB};
    unsigned char fill = 0;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        // The fill value runs on over the rounds: round 0 uses 1 to 4, round 1 uses 5 to 8, round
        // 2 uses 9 to 12. Bytes left over from an earlier page or round therefore never match what
        // is expected.
        const unsigned char firstFill = fill;
        std::vector<std::shared_ptr<Ipc::CmdI>> sent;
        for (std::uint64_t size : sizes) {
            SharedMemBuffer page = SharedMemBuffer::allocate(size);
            std::memset(page.data(), ++fill, size);
            sent.push_back(std::make_shared<SetData>(client, "doc", "p", page));
            proxy->sendCmd(sent.back());
        }
        // Once all four replies are in, the server has stored all four pages, so the size check
        // below cannot come too early.
        for (const auto& cmd : sent)
            ASSERT_TRUE(client->waitForDispatch(cmd.get()));
        std::lock_guard<std::mutex> lock(heldMutex);
        ASSERT_EQ(held.size(), sizes.size());
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            // This repeats the ++fill of the sending loop: in round 1 firstFill is 4, so page 2
            // must hold 4 + 2 + 1 = 7.
            const unsigned char expected = static_cast<unsigned char>(firstFill + i + 1);
            // The size is asserted first, since the next check reads sizes[i] bytes from the
            // buffer.
            ASSERT_EQ(held[i].size(), sizes[i]);
            EXPECT_TRUE(std::all_of(held[i].data(), held[i].data() + sizes[i], [&](unsigned char b) { return b == expected; }))
                << "page " << i;
        }
        // Letting go of the pages here makes their memory available to the next round, which is
        // the reuse under test. Without it the list would also hold 8 entries in round 1 and fail
        // the size check.
        held.clear();
    }
    EXPECT_TRUE(client->errors().empty());
    EXPECT_TRUE(server.processor->errors().empty());
    client->forget();
}

} // namespace
} // namespace vldbtest

// Upload sessions over curl: resumed PUTs, what the server reports it holds, the
// confirmation, the stored file, and the mailing that the operator's container reader
// enters into the status table.
#include "servicelib/container/PackWrapper.h"
#include "tools/vlopsim/ContainerReader.h"
#include "servicelib/container/tests/TestFiles.h"
#include "tools/vlopsim/tests/SimFixture.h"

#include <boost/filesystem/operations.hpp>

namespace {

using namespace simtest;
using UploadSessions = SimFixture;

// The size as stat(1) reports it.
std::string sizeOf(const boost::filesystem::path& file)
{
    // stat ends its output with a line break, which must go before the text is put into a
    // Content-Range header.
    std::string size = testsupport::runOk({"stat", "-c", "%s", file.string()});
    return size.substr(0, size.find('\n'));
}

// Describes a file as session_state takes it. The tests also compare the server's answer with this
// object, so name, size and digest must all agree.
json::object fileEntry(const boost::filesystem::path& file, const std::string& name)
{
    return {{"name", name}, {"sz", std::stoll(sizeOf(file))}, {"sha1", Clients::sha1sum(file)}};
}

// A container as the service writes it: pages, then the metadata naming the mailing.
std::string writeContainer(const boost::filesystem::path& file, const std::string& mailingId, int pages)
{
    PackWrapper writer(file, PackWrapper::Export, mailingId);
    for (int i = 0; i < pages; ++i) {
        // Size and second argument vary with the index: page 0 has 3000 bytes, page 1 has 4000, so
        // the pages of a container differ.
        const std::string page = noiseBytes(3000 + 1000 * i, 7 + i);
        writer.savePage(
            "doc-1", "DDT32000" + std::to_string(i) + ".TDD", PageSaverI::zipDbData(page.data(), page.size()));
    }
    const std::string meta = "{\"fmt\":1,\"id\":\"" + mailingId + "\",\"status\":-2,\"pack_preset\":{},\"docs\":[]}";
    EXPECT_TRUE(writer.finalizeOutput(SharedMemBuffer::copyOf(meta.data(), meta.size())));
    // Read back only after finalizeOutput, so the caller gets the finished container as it is on
    // disk.
    return testsupport::readFile(file);
}

// Follows one upload through its whole life: a PUT cut short, the length queried, the rest sent,
// the file confirmed, the session ended. The stored file must then have the digest of the
// original.
TEST_F(UploadSessions, ACutPutResumedWithContentRangeStoresTheOriginal)
{
    const auto node = enrol();
    const std::string sid = newSession(node);
    const auto original = scratch / "mailing.vlm";
    testsupport::writeFile(original, noiseBytes(300000, 3));
    // The blanks and the '#' need escaping in the URL, where a bare '#' would start a fragment and
    // cut the name short. The JSON calls below use the plain name.
    const std::string name = "my mailing #1.vlm";
    const std::string url = uploadUrl(sid, "my%20mailing%20%231.vlm");
    const std::uint64_t cutAfter = 123457;

    // Drops the connection after 123457 of the 300000 bytes. The resuming PUT further down must
    // get through, so the fault may hit only one request.
    sim.pushFault({.kind = vlopsim::Fault::Kind::CutPut, .cutAfter = cutAfter, .target = "PUT"});
    EXPECT_NE(client.put(url, original).curlExit, 0) << "the connection dropped mid-body";
    // The server reports what it holds, the name compared decoded; on the other site too.
    const json::object held =
        resultOf(client.rpc(sim.baseUrl(1), "propfind", {{"uri", "/direct_upload/" + sid + "/" + name}}));
    EXPECT_EQ(held.at("len"), json::value(cutAfter));

    // The client resumes from there, as it writes the range: "bytes P-<size>/<size>".
    const auto rest = scratch / "rest";
    // Only the part not yet held is sent: 300000 - 123457 = 176543 bytes.
    testsupport::writeFile(rest, testsupport::readFile(original).substr(cutAfter));
    // Gives "bytes 123457-300000/300000"; the number after the dash is the size itself, not the
    // index of the last byte.
    const std::string range = "bytes " + std::to_string(cutAfter) + "-" + sizeOf(original) + "/" + sizeOf(original);
    const HttpResult resumed = client.put(url, rest, range);
    EXPECT_EQ(resumed.curlExit, 0);
    EXPECT_EQ(resumed.status, 201);
    EXPECT_EQ(
        resultOf(client.rpc(sim.baseUrl(), "propfind", {{"uri", "/direct_upload/" + sid + "/" + name}})).at("len"),
        json::value(std::stoll(sizeOf(original))));

    const json::object state = resultOf(
        client.rpc(sim.baseUrl(), "session_state", {{"id", sid}, {"files", json::array{fileEntry(original, name)}}}));
    EXPECT_EQ(state.at("result"), json::value("OK"));
    EXPECT_EQ(state.at("files"), (json::array{fileEntry(original, name)}));
    // The result is not used; resultOf is called because it fails the test when the reply carries
    // an error.
    resultOf(client.rpc(sim.baseUrl(), "end_session", {{"id", sid}}));

    // The store keeps a folder per session and the decoded file name in it.
    const auto stored = scratch / "store" / sid / name;
    ASSERT_TRUE(boost::filesystem::exists(stored));
    EXPECT_EQ(Clients::sha1sum(stored), Clients::sha1sum(original));
}

// Cuts a PUT at the same place in each case and resumes from different offsets. The digest
// reported must be that of the complete original, so bytes sent a second time have to replace
// those held, not follow them.
TEST_F(UploadSessions, TheConfirmationNamesTheDigestOfWhatIsHeldWhereverAResumeStarts)
{
    const auto node = enrol();
    const auto original = scratch / "mailing.vlm";
    const std::string bytes = noiseBytes(300000, 5);
    testsupport::writeFile(original, bytes);
    const std::uint64_t cutAfter = 123457;
    struct Case {
        const char* name;
        std::uint64_t resumeFrom;
    };
    // Resuming at 100000 sends 200000 bytes, of which the first 23457 are already held; appending
    // them blindly would give 323457 bytes instead of 300000.
    const Case cases[] = {
        {"at the end of what is held", cutAfter},
        {"before the end of what is held", 100000},
        {"from the start", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new session per case, so that nothing held from the case before can make up for
        // missing bytes.
        const std::string sid = newSession(node);
        const std::string url = uploadUrl(sid, "m.vlm");
        // Pushed again in each round, because the resuming PUT of the round before had to go
        // through uncut.
        sim.pushFault({.kind = vlopsim::Fault::Kind::CutPut, .cutAfter = cutAfter, .target = "PUT"});
        EXPECT_NE(client.put(url, original).curlExit, 0);
        const auto rest = scratch / "rest";
        testsupport::writeFile(rest, bytes.substr(c.resumeFrom));
        const std::string range =
            "bytes " + std::to_string(c.resumeFrom) + "-" + sizeOf(original) + "/" + sizeOf(original);
        EXPECT_EQ(client.put(url, rest, range).status, 201);
        const json::object state = resultOf(
            client.rpc(sim.baseUrl(), "session_state", {{"id", sid}, {"files", json::array{fileEntry(original, "m.vlm")}}}));
        EXPECT_EQ(state.at("files"), (json::array{fileEntry(original, "m.vlm")}));
    }
}

// Tries PUTs with a wrong session, range or name against a session that already holds 1000 bytes,
// and ends with one that fits to show that the refusals changed nothing.
TEST_F(UploadSessions, PutsThatCannotFitTheSessionAreRefused)
{
    const auto node = enrol();
    const std::string sid = newSession(node);
    const std::string ended = newSession(node);
    resultOf(client.rpc(sim.baseUrl(), "end_session", {{"id", ended}}));
    const auto file = scratch / "part";
    testsupport::writeFile(file, noiseBytes(1000, 1));
    // Fatal, because the range cases below count on exactly 1000 bytes being held under a.vlm.
    ASSERT_EQ(client.put(uploadUrl(sid, "a.vlm"), file).status, 201);

    struct Case {
        const char* name;
        std::string url;
        std::string range;
        int status;
    };
    // The order matters: the last case starts at byte 1000 and succeeds only if the refused PUTs
    // before it left a.vlm as it was. A start at 1001 would leave a gap of one byte and gets 409.
    const Case cases[] = {
        {"unknown session", uploadUrl("s-unknown", "a.vlm"), "", 409},
        {"ended session", uploadUrl(ended, "a.vlm"), "", 409},
        {"start beyond the bytes held", uploadUrl(sid, "a.vlm"), "bytes 1001-2001/2001", 409},
        {"name that is a path", uploadUrl(sid, "..%2Fescape"), "", 400},
        {"no file name", sim.baseUrl() + "direct_upload/" + sid, "", 400},
        {"resume at the end of what is held", uploadUrl(sid, "a.vlm"), "bytes 1000-2000/2000", 201},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(client.put(c.url, file, c.range).status, c.status);
    }
    EXPECT_FALSE(boost::filesystem::exists(scratch / "escape"));
    // 1000 bytes from the first PUT and 1000 from the accepted resume; the refused ones added
    // nothing.
    EXPECT_EQ(resultOf(client.rpc(sim.baseUrl(), "propfind", {{"uri", "/direct_upload/" + sid + "/a.vlm"}})).at("len"),
              json::value(2000));
}

// Reads a container made by the service's own writer, then damages it in several ways and expects
// each damage to be reported as an exception.
TEST_F(UploadSessions, TheContainerReaderChecksWhatTheServiceWrites)
{
    const auto file = scratch / "pack.vlm";
    const std::string bytes = writeContainer(file, "M-4711", 2);
    const vlopsim::ContainerInfo info = vlopsim::readContainer(bytes);
    EXPECT_EQ(info.mailingId, "M-4711");
    EXPECT_EQ(info.pageCount, 2u);
    // Two pages and the metadata make three items, the metadata last. Fatal, because items[2] is
    // read next.
    ASSERT_EQ(info.items.size(), 3u);
    EXPECT_EQ(info.items[2].role, "framework");

    // One changed byte in any blob is a CRC failure.
    for (const auto& item : info.items) {
        SCOPED_TRACE(item.name);
        std::string damaged = bytes;
        // The middle of a blob lies within its bytes, clear of whatever surrounds it, and flipping
        // one bit is sure to change the byte.
        damaged[item.offset + item.length / 2] ^= 0x01;
        try {
            vlopsim::readContainer(damaged);
            ADD_FAILURE() << "a changed byte was not noticed";
        } catch (const std::runtime_error& e) {
            // The message must name the checksum, so a container rejected for some other reason
            // does not count as a pass.
            EXPECT_NE(std::string(e.what()).find("CRC-32"), std::string::npos) << e.what();
        }
    }
    // Cut after 9 bytes, short of only the last byte, and starting with two wrong bytes.
    const std::string broken[] = {bytes.substr(0, 9), bytes.substr(0, bytes.size() - 1), "TE" + bytes.substr(2, 100)};
    for (const std::string& damaged : broken)
        EXPECT_THROW(vlopsim::readContainer(damaged), std::runtime_error);
}

// Runs the same upload with one condition changed per case. The mailing may show up only if the
// session was confirmed with the right digest, ended without discarding, and automatic acceptance
// was on.
TEST_F(UploadSessions, AMailingEntersTheStatusTableOnlyAtTheEndOfAConfirmedSession)
{
    const auto node = enrol();
    const auto file = scratch / "pack.vlm";
    // Asks site 1 while the session runs on the default site, so both must answer from the same
    // status table. The lambda returns a copy, as the reply it reads from is gone when it returns.
    const auto statusOf = [&](const std::string& vlid) {
        return resultOf(client.rpc(sim.baseUrl(1), "get_vl_status", {{"vlids", json::array{vlid}}})).at("vlids");
    };

    struct Case {
        const char* name;
        bool confirm;      // session_state names what was sent
        bool discard;      // end_session discards
        bool autoAccept;
        bool entered;
    };
    const Case cases[] = {
        {"confirmed and ended", true, false, true, true},
        {"not confirmed", false, false, true, false},
        {"discarded", true, true, true, false},
        {"accepting switched off", true, false, false, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own mailing id, M-1 to M-4, so an entry made by an earlier case cannot
        // be mistaken for this one.
        const std::string vlid = "M-" + std::to_string(++n);
        writeContainer(file, vlid, 1);
        // Set in every round, since the simulator is shared by the cases.
        sim.op().setAutoAccept(c.autoAccept);
        const std::string sid = newSession(node);
        ASSERT_EQ(client.put(uploadUrl(sid, "pack.vlm"), file).status, 201);
        json::object entry = fileEntry(file, "pack.vlm");
        // Has the length of a SHA-1 in hex but is not the file's digest, while name and size stay
        // right.
        if (!c.confirm)
            entry["sha1"] = std::string(40, '0');
        // Must succeed as a call even when the digest is wrong; the mismatch shows only in what
        // end_session does later.
        resultOf(client.rpc(sim.baseUrl(), "session_state", {{"id", sid}, {"files", json::array{entry}}}));
        EXPECT_EQ(statusOf(vlid), json::array()) << "not before end_session";
        json::object end{{"id", sid}};
        if (c.discard)
            end["discard"] = true;
        resultOf(client.rpc(sim.baseUrl(), "end_session", end));
        // The time received equals kNow because this test leaves the clock alone.
        const json::object accepted{{"vlid", vlid}, {"status_code", 3}, {"status", "Accepted"}, {"received", kNow}};
        EXPECT_EQ(statusOf(vlid), c.entered ? json::array{accepted} : json::array());
    }
}

} // namespace

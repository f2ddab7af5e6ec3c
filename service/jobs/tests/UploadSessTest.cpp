/*
 * Drives upload sessions against a simulated operator with two sites and checks what each side
 * ends up with: the session's result code and text, and the simulator's journal, stored files,
 * mails and log. The fixture builds the simulated world, an uploader on its configuration and a
 * file of fixed content. A test first scripts faults or replies, then runs a recording session to
 * its end, then reads the records. Cases in one test share the world, so the journal is cleared
 * between them where calls are counted, while log lines, mails and sessions pile up and are
 * compared with counts taken beforehand or checked as a whole.
 */
#include "service/core/Clock.h"
#include "service/core/tests/OwnLog.h"
#include "service/jobs/UploadSess.h"
#include "service/jobs/Uploader.h"
#include "service/jobs/tests/PushWorld.h"
#include "shared/foundation/Platform.h"
#include "shared/foundation/Sha1.h"
#include "shared/inet/ThreadInet.h"
#include "tools/vlopsim/TestCa.h"

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using pushtest::count;
using pushtest::logText;
using pushtest::waitUntil;
using VLSvc::UploadSess;
using vlopsim::Fault;

// A session that records what it tells its owner.
class RecordingSess : public UploadSess {
public:
    using UploadSess::UploadSess;

    // Records the pair first and then returns the base's answer unchanged, so recording has no
    // influence on whether the transfer goes on.
    bool onProgress(std::uint64_t sent, std::uint64_t total) override
    {
        progress.emplace_back(sent, total);
        return UploadSess::onProgress(sent, total);
    }
    // Called on the session's own thread while it waits out a pause, so whatever onPause does,
    // such as advancing the clock or requesting a stop, has happened before the next round. The
    // base version is not called.
    void onSrvPaused(std::int64_t secondsLeft) override
    {
        paused.push_back(secondsLeft);
        if (onPause)
            onPause(secondsLeft);
    }
    // The base decides first whether this end counts. If it refuses, ends and endText stay as they
    // were, so they describe accepted ends only. The text goes to the base as a copy, which leaves
    // it intact for endText.
    bool onDone(int code, std::string text) override
    {
        if (!UploadSess::onDone(code, text))
            return false;
        ++ends;
        endText = text;
        return true;
    }

    // Pairs of sent and total bytes in the order they were reported.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    std::vector<std::int64_t> paused;
    // Optional: an empty function is skipped, and the pause is then only recorded.
    std::function<void(std::int64_t)> onPause;
    int ends = 0;
    std::string endText;
};

// Creates the CA inside caDir, so the folder must already exist and must stay until the sessions
// that read its ca.pem are over.
vlopsim::OpSim::Options tlsOptions(const boost::filesystem::path& caDir)
{
    vlopsim::OpSim::Options options = pushtest::simOptions();
    options.tls = vlopsim::makeTestCa(caDir);
    return options;
}

// The log bases are constructed before the members, so logging is set up before the simulator and
// the uploader exist, and it outlasts them on the way down.
class UploadSessTest : public testing::Test, private OwnLog, private pushtest::FreshLog {
protected:
    // Without options the plain simulator settings apply; the TLS fixture passes its own, because
    // the simulator is built here and not changed later.
    explicit UploadSessTest(std::optional<vlopsim::OpSim::Options> options = std::nullopt)
        : world_(options ? *options : pushtest::simOptions())
    {
        svc::testing::advance(0s);
        // The service record's saves after a reconfiguration find no database here.
        world_.cfg.dbPort = "1";
        // The space in the name matters: the PUT must carry it as "mail%201.vlm" while the
        // confirmation must carry it plain.
        file_ = world_.dir.path() / "mail 1.vlm";
        // The fixed seed gives the same bytes in each run. The size, 307200 bytes, lies well above
        // the cut points of 1000 and 100000 that the tests use, so a cut PUT always breaks off
        // inside the file.
        std::mt19937 random(7);
        content_.resize(300 * 1024);
        for (char& c : content_)
            c = static_cast<char>(random());
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before a test can hash or send it.
        std::ofstream(file_.string(), std::ios::binary) << content_;
    }
    // The body runs before the members are destroyed, so a request still held by the simulator is
    // let go while uploader and simulator both exist.
    ~UploadSessTest() override { world_.sim.releaseHeld(); }

    // Runs one session to its end on this thread.
    void run(RecordingSess& sess)
    {
        // Waiting returns at once, so delays between attempts cost no real time. A pause measured
        // on the test clock therefore passes only when the test advances that clock, as the
        // onPause hook does.
        sess.setWaitFunction([](std::chrono::milliseconds) {});
        sess.upload(file_);
    }
    // Both addresses lead to the first site, so a scripted fault meets the request
    // whichever site the session picks.
    void oneSite() { world_.cfg.inetCfg.srvUrl2 = world_.cfg.inetCfg.srvUrl; }
    // Queues the fault at each site, for tests that keep two different addresses and cannot know
    // which one the session will pick.
    void faultBothSites(const Fault& fault)
    {
        world_.sim.pushFault(fault, 0);
        world_.sim.pushFault(fault, 1);
    }
    // RPC calls are matched by their method name, but the file transfer is no RPC, so "PUT" is
    // matched against the HTTP method instead. The entries are copies in journal order and survive
    // a later clearJournal.
    std::vector<vlopsim::JournalEntry> calls(const std::string& rpcMethod)
    {
        std::vector<vlopsim::JournalEntry> found;
        for (auto& entry : world_.sim.journal())
            if (entry.rpcMethod == rpcMethod || (rpcMethod == "PUT" && entry.method == "PUT"))
                found.push_back(entry);
        return found;
    }
    // The bytes the operator holds for the file, from the last session that has it.
    std::string held()
    {
        // Stays empty when no session has the file, which cannot equal the content and so fails
        // the comparison.
        std::string bytes;
        for (const auto& session : world_.sim.op().sessions())
            if (auto it = session.files.find("mail 1.vlm"); it != session.files.end())
                bytes = it->second;
        return bytes;
    }
    std::string sha1() const { return Encrypt::sha1(file_).strValue(Encrypt::sha1::Hex); }

    // Declared before the uploader, whose hook appends to it, so the list is still there for as
    // long as the uploader is.
    std::vector<std::pair<bool, std::string>> restarts_;
    pushtest::PushWorld world_;
    // Must follow world_, since it is built from that world's configuration and proxies and has to
    // be destroyed before them.
    VLSvc::Uploader uploader_{world_.cfg, world_.proxies,
                              VLSvc::UploaderHooks{.requestSvcStop = [this](bool restart) {
                                                       restarts_.emplace_back(restart, "");
                                                   },
                                                   .checkStatusIfNotQueued = {}}};
    boost::filesystem::path file_;
    std::string content_;
};

// The whole road: a session with the node's token naming the user, the file PUT under
// its encoded name, confirmed with its exact name, size and SHA-1, then ended.
TEST_F(UploadSessTest, AFileIsSentConfirmedAndEndedUnderTheNodesToken)
{
    RecordingSess sess(uploader_);
    sess.setCfgId(Cfg::Id("u=joe/o=sales/a=acme", false));
    run(sess);

    EXPECT_EQ(sess.recordedCode(), UploadSess::UPLOADED);
    EXPECT_EQ(sess.endText, "Uploaded from " + Platform::inst().fullHostName());
    EXPECT_EQ(sess.ends, 1);
    // Asserted, not just expected, because front() on an empty list would be undefined.
    ASSERT_EQ(world_.sim.op().sessions().size(), 1u);
    const vlopsim::UploadSession session = world_.sim.op().sessions().front();
    EXPECT_TRUE(session.confirmed);
    EXPECT_TRUE(session.ended);
    EXPECT_FALSE(session.discarded);
    // Compared inside EXPECT_TRUE so that a mismatch does not print 307200 random bytes.
    EXPECT_TRUE(held() == content_);

    const auto getSession = calls("get_session");
    ASSERT_EQ(getSession.size(), 1u);
    EXPECT_EQ(getSession[0].tokenError, "");
    const boost::json::object token = boost::json::parse(getSession[0].tokenText).as_object();
    // The user's name is split at its slashes, so "u=joe/o=sales/a=acme" arrives as an array of
    // three parts.
    EXPECT_EQ(token.at("cfg_id"), boost::json::parse(R"(["u=joe","o=sales","a=acme"])"));
    EXPECT_EQ(token.at("account").as_string(), "acme");
    EXPECT_EQ(token.at("node").as_string(), std::to_string(world_.cfg.nodeRego.nodeId));
    EXPECT_EQ(getSession[0].params.at("key_id").as_string(), std::to_string(world_.cfg.nodeRego.keyId));
    const auto put = calls("PUT");
    ASSERT_EQ(put.size(), 1u);
    EXPECT_EQ(put[0].target, "/direct_upload/" + session.id + "/mail%201.vlm");
    const auto state = calls("session_state");
    ASSERT_EQ(state.size(), 1u);
    // The whole array is compared, so an extra entry or an extra member in the request fails the
    // test too.
    EXPECT_EQ(state[0].params.at("files"),
              (boost::json::array{{{"name", "mail 1.vlm"}, {"sz", static_cast<std::int64_t>(content_.size())}, {"sha1", sha1()}}}));

    ASSERT_FALSE(sess.progress.empty());
    EXPECT_EQ(sess.progress.back(), std::make_pair(std::uint64_t(content_.size()), std::uint64_t(content_.size())));
    // Pairs are ordered by the bytes sent first, so a sorted list means the reported position
    // never went back.
    EXPECT_TRUE(std::is_sorted(sess.progress.begin(), sess.progress.end()));
    EXPECT_EQ(uploader_.pausedSessions(), 0u);
}

// A failed PUT is tried again from where the server says it stands; a position it cannot
// tell makes the transfer start over; either way the server ends up with the file.
TEST_F(UploadSessTest, AFailedPutResumesFromTheServersPositionAndStoresTheFile)
{
    struct Case {
        const char* name;
        Fault fault;
        // Without a value the simulator answers propfind itself, from what it really received.
        std::optional<boost::json::object> propfind;
        const char* secondPutRange;  // "" when the second PUT starts from the beginning
    };
    const std::string size = std::to_string(300 * 1024);
    const std::vector<Case> cases = {
        {"cut after 100000 bytes", Fault{.kind = Fault::Kind::CutPut, .cutAfter = 100000, .target = "PUT"},
         std::nullopt, "bytes 100000-"},
        {"HTTP 500", Fault{.kind = Fault::Kind::Status, .status = 500, .body = "no", .target = "PUT"}, std::nullopt,
         nullptr},
        {"propfind error", Fault{.kind = Fault::Kind::CutPut, .cutAfter = 100000, .target = "PUT"},
         boost::json::object{{"error", "no such file"}}, ""},
        {"propfind garbage", Fault{.kind = Fault::Kind::CutPut, .cutAfter = 100000, .target = "PUT"},
         boost::json::object{{"result", "garbage"}}, ""},
    };
    oneSite();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed for the exact count of two PUTs below; the earlier cases' requests would be added
        // otherwise.
        world_.sim.clearJournal();
        world_.sim.pushFault(c.fault);
        if (c.propfind)
            world_.sim.scriptReply("propfind", *c.propfind);
        RecordingSess sess(uploader_);
        run(sess);
        world_.sim.clearReply("propfind");

        EXPECT_EQ(sess.recordedCode(), UploadSess::UPLOADED);
        EXPECT_TRUE(held() == content_) << "the server holds what was sent";
        const auto puts = calls("PUT");
        ASSERT_EQ(puts.size(), 2u);
        // A null range leaves the start of the second PUT unchecked, as for HTTP 500, where the
        // case only demands that a second PUT follows and the file arrives.
        if (c.secondPutRange) {
            const auto range = puts[1].headers.find("content-range");
            if (*c.secondPutRange) {
                ASSERT_NE(range, puts[1].headers.end());
                EXPECT_EQ(range->second, c.secondPutRange + size + "/" + size);
            } else {
                EXPECT_EQ(range, puts[1].headers.end());
            }
        }
    }
}

// Confirmations that do not name exactly what was sent are not accepted: the session
// starts over on the other site, and after that fails too the upload ends with code 3.
TEST_F(UploadSessTest, AConfirmationThatDoesNotMatchTriesTheOtherSiteThenFails)
{
    const std::string name = "mail 1.vlm";
    const auto sz = static_cast<std::int64_t>(content_.size());
    const std::string upper = boost::algorithm::to_upper_copy(sha1());
    auto entry = [](const std::string& n, std::int64_t s, const std::string& h) {
        return boost::json::object{{"name", n}, {"sz", s}, {"sha1", h}};
    };
    struct Case {
        const char* name;
        boost::json::value files;
        const char* report;
    };
    // Each entry differs from a good confirmation in one point. The hash is compared with regard
    // to case, the size here is off by one (307201), the name is the encoded form from the PUT's
    // target, and two entries are refused even though each of them is correct by itself.
    const std::vector<Case> cases = {
        {"upper-case sha1", boost::json::array{entry(name, sz, upper)}, "\" - Local #: "},
        {"size", boost::json::array{entry(name, sz + 1, sha1())}, "\" - Local #: "},
        {"name", boost::json::array{entry("mail%201.vlm", sz, sha1())}, "\" - Local #: "},
        {"two files", boost::json::array{entry(name, sz, sha1()), entry(name, sz, sha1())},
         "Wrong number of elements in server report: \"2 files reported"},
        {"not an object", boost::json::array{"mail 1.vlm"}, "Element of unexpected type in response array: "},
        {"not an array", boost::json::object{}, "Invalid file information in response: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world_.sim.clearJournal();
        world_.sim.scriptReply("session_state",
                               boost::json::object{{"result", {{"result", "OK"}, {"files", c.files}}}});
        // The log is not cleared between cases and the first three share one report text, so only
        // the increase is meaningful. Each case adds two lines, one for each site: the count goes
        // from 0 to 2, then 4, then 6.
        const std::size_t before = count(logText(), c.report);
        RecordingSess sess(uploader_);
        run(sess);

        EXPECT_EQ(sess.recordedCode(), UploadSess::RETRY);
        EXPECT_EQ(sess.endText, UploadSess::FAILED_TEXT);
        const auto starts = calls("get_session");
        ASSERT_EQ(starts.size(), 2u);
        // The two addresses are left different here, unlike in tests that call oneSite, so the
        // journal can show the change of site.
        EXPECT_NE(starts[0].site, starts[1].site) << "the other site is tried once";
        EXPECT_EQ(count(logText(), c.report), before + 2);
        // Includes the sessions of the earlier cases, since the simulator keeps them.
        for (const auto& session : world_.sim.op().sessions())
            EXPECT_TRUE(session.ended) << "every session is closed";
    }
}

// A confirmation the server answers with another result rejects the upload (code 4, the
// server's text kept); a start without a session id goes to the other site, then code 3.
TEST_F(UploadSessTest, ServerRejectionsAndSessionlessStartsEndWithTheirCodes)
{
    world_.sim.scriptReply("session_state", boost::json::object{{"result", {{"result", "Too late"}}}});
    RecordingSess rejected(uploader_);
    run(rejected);
    EXPECT_EQ(rejected.recordedCode(), UploadSess::REJECTED);
    EXPECT_EQ(rejected.endText, UploadSess::END_REJECTED_TEXT);
    EXPECT_EQ(rejected.serverComment(), "Too late");
    // One start only: a rejection is final and does not send the session to the other site, unlike
    // a confirmation that fails to match.
    EXPECT_EQ(calls("get_session").size(), 1u);
    world_.sim.clearReply("session_state");

    world_.sim.clearJournal();
    // A well-formed answer whose result is empty, so the request itself succeeds and just the
    // session id is lacking.
    world_.sim.scriptReply("get_session", boost::json::object{{"result", boost::json::object{}}});
    RecordingSess sessionless(uploader_);
    run(sessionless);
    EXPECT_EQ(sessionless.recordedCode(), UploadSess::RETRY);
    EXPECT_EQ(calls("get_session").size(), 2u);
    EXPECT_TRUE(calls("PUT").empty());
    // Once for each site tried. The brace at the end shows that the log line goes on with the
    // server's JSON answer.
    EXPECT_EQ(count(logText(), "Failed to start upload session. \"{"), 2u);
}

// "retry_after" from propfind: 0 ends at once as a pause, -1 rejects with the server's
// comment and a mail, a longer pause is waited out in rounds that report the seconds
// left and lift the upload limit by one meanwhile; a stop ends the wait early.
TEST_F(UploadSessTest, ServerPausesAndRejectionsFromPropfind)
{
    struct Case {
        std::int64_t retryAfter;
        int code;
        const char* text;
        std::int64_t firstLeft;  // -1: no round
    };
    // The last pause is far longer than permitted and is cut to MAX_PAUSE_SECS. It is ended by a
    // stop in its first round, and the result is still that of a pause, not that of a stopping
    // uploader.
    const std::vector<Case> cases = {
        {0, UploadSess::RETRY, UploadSess::PAUSED_TEXT, -1},
        {-1, UploadSess::REJECTED, UploadSess::REJECTED_TEXT, -1},
        {30, UploadSess::RETRY, UploadSess::PAUSED_TEXT, 30},
        {40000000, UploadSess::RETRY, UploadSess::PAUSED_TEXT, UploadSess::MAX_PAUSE_SECS},
    };
    oneSite();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.retryAfter);
        const std::size_t mails = world_.sim.mails().size();
        // The broken PUT is what makes the session ask propfind for its position, and that is
        // where it meets the scripted "retry_after".
        world_.sim.pushFault(Fault{.kind = Fault::Kind::CutPut, .cutAfter = 1000, .target = "PUT"});
        world_.sim.scriptReply("propfind",
                               boost::json::object{{"result", {{"retry_after", c.retryAfter}, {"comment", "held"}}}});
        // Each case has an uploader of its own, so the count of paused sessions starts at zero and
        // the stop requested in the last case cannot reach another session.
        VLSvc::Uploader uploader(world_.cfg, world_.proxies, {});
        RecordingSess sess(uploader);
        std::vector<std::uint32_t> limitRaise;
        // Runs inside the wait, the only moment at which the raised limit can be seen. Each call
        // must either advance the clock or request a stop, because the wait function does nothing
        // and the pause would otherwise not end.
        sess.onPause = [&](std::int64_t) {
            limitRaise.push_back(uploader.pausedSessions());
            if (c.retryAfter > 1000)
                uploader.requestStop();
            else
                svc::testing::advance(3s);
        };
        run(sess);
        world_.sim.clearReply("propfind");

        EXPECT_EQ(sess.recordedCode(), c.code);
        EXPECT_EQ(sess.endText, c.text);
        if (c.firstLeft < 0) {
            EXPECT_TRUE(sess.paused.empty());
        } else {
            ASSERT_FALSE(sess.paused.empty());
            EXPECT_EQ(sess.paused.front(), c.firstLeft);
            // Safe to read, since the hook adds one entry here for each one in sess.paused, which
            // was just found not empty.
            EXPECT_EQ(limitRaise.front(), 1u);
        }
        if (c.retryAfter == 30) {
            // Each round advances the clock by 3 s, so 30 s take ten rounds. The last report is 3;
            // once the time left reaches 0 the wait is over and no further round is reported.
            EXPECT_EQ(sess.paused, (std::vector<std::int64_t>{30, 27, 24, 21, 18, 15, 12, 9, 6, 3}));
        }
        EXPECT_EQ(uploader.pausedSessions(), 0u);
        if (c.retryAfter == -1) {
            EXPECT_EQ(sess.serverComment(), "held");
            // The mail may arrive after the session has ended, so it is waited for, counted from
            // the number of mails before this case.
            ASSERT_TRUE(waitUntil([&] { return world_.sim.mails().size() == mails + 1; }));
            EXPECT_NE(world_.sim.mails().back().data.find("Server rejected upload session for mail 1.vlm"),
                      std::string::npos);
        }
        for (const auto& session : world_.sim.op().sessions())
            EXPECT_TRUE(session.ended);
    }
}

// Failures of "end_session" are logged and ignored: after a good confirmation the upload
// is done.
TEST_F(UploadSessTest, AnEndSessionErrorAfterAGoodConfirmationStillUploads)
{
    world_.sim.scriptReply("end_session", boost::json::object{{"error", "gone"}});
    RecordingSess sess(uploader_);
    run(sess);
    EXPECT_EQ(sess.recordedCode(), UploadSess::UPLOADED);
    // The error comes after the file was confirmed, so it appears once and leads to no second
    // attempt.
    EXPECT_EQ(count(logText(), "Ignored end session server error response. gone"), 1u);
    EXPECT_EQ(count(logText(), "Upload content has been verified and will not be retried"), 1u);
}

// Nothing is asked of the server by a node that is not enrolled or an uploader that stops.
TEST_F(UploadSessTest, NoRequestWithoutEnrolmentOrWhileStopping)
{
    // An empty key is what makes the node count as not enrolled.
    world_.cfg.nodeRego.key.clear();
    RecordingSess unenrolled(uploader_);
    run(unenrolled);
    EXPECT_EQ(unenrolled.recordedCode(), UploadSess::LATER);
    EXPECT_EQ(unenrolled.endText, UploadSess::NOT_REGISTERED_TEXT);

    // The key is still empty here, so the different end text also shows that a stop takes
    // precedence over the missing enrolment.
    uploader_.requestStop();
    RecordingSess stopping(uploader_);
    run(stopping);
    EXPECT_EQ(stopping.recordedCode(), UploadSess::LATER);
    EXPECT_EQ(stopping.endText, UploadSess::STOPPING_TEXT);
    EXPECT_TRUE(world_.sim.journal().empty());
}

// A "reconfig" in the session's start is applied: a pause of at least 90 s, a suspension
// until the next start, or a restart for a new server address; each ends the upload with
// code 2 and a mail naming the change.
TEST_F(UploadSessTest, AReconfigOfTheSessionPausesSuspendsOrRestarts)
{
    struct Case {
        const char* reconfig;
        const char* mailText;
        bool paused;
        bool stopped;
        bool restart;
    };
    // A stop of 30 is raised to the minimum of 90 and 120 is kept as it is. A pause sets stopFlag
    // alone, a suspension sets stopRequested as well, and a new primary site sets neither but
    // calls the restart hook once.
    const std::vector<Case> cases = {
        {R"({"service_stop": 30})", ". Requested to pause uploads for 90secs", true, false, false},
        {R"({"service_stop": 120})", ". Requested to pause uploads for 120secs", true, false, false},
        {R"({"service_stop": -1})", ". Requested uploads suspension!", false, true, false},
        {R"({"primary_site": "http://127.0.0.1:9/"})", "server address", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reconfig);
        restarts_.clear();
        const std::size_t mails = world_.sim.mails().size();
        world_.sim.op().setSessionReconfig(boost::json::parse(c.reconfig));
        // A fresh uploader for each case, since the pause or suspension of one would otherwise
        // stop the next session before it starts. Its hook writes to the fixture's list, which is
        // why that is cleared above.
        VLSvc::Uploader uploader(world_.cfg, world_.proxies,
                                 {.requestSvcStop = [this](bool restart) { restarts_.emplace_back(restart, ""); },
                                  .checkStatusIfNotQueued = {}});
        RecordingSess sess(uploader);
        run(sess);

        EXPECT_EQ(sess.recordedCode(), UploadSess::LATER);
        EXPECT_EQ(sess.endText, UploadSess::RECONFIGURED_TEXT);
        EXPECT_EQ(uploader.stopFlag(), c.paused || c.stopped);
        EXPECT_EQ(uploader.stopRequested(), c.stopped);
        EXPECT_EQ(restarts_.size(), c.restart ? 1u : 0u);
        // The change arrives with the answer to the session's start, so the upload must end before
        // any of the file is sent.
        EXPECT_TRUE(calls("PUT").empty());
        ASSERT_TRUE(waitUntil([&] { return world_.sim.mails().size() == mails + 1; }));
        const std::string mail = world_.sim.mails().back().data;
        EXPECT_NE(mail.find("Get upload session updated service configuration."), std::string::npos);
        EXPECT_NE(mail.find(c.mailText), std::string::npos) << mail;
        world_.sim.clearJournal();
    }
    world_.sim.op().setSessionReconfig(nullptr);
}

// A stop while the server holds the PUT ends the session within the progress hook's
// second, not at the transfer's stall limit.
TEST_F(UploadSessTest, AStopWhileTheServerHoldsThePutEndsTheSessionQuickly)
{
    faultBothSites(Fault{.kind = Fault::Kind::Hold, .delay = 60s, .target = "PUT"});
    RecordingSess sess(uploader_);
    // run blocks until the session ends, so it needs a thread of its own while this one waits for
    // the held PUT and requests the stop.
    std::thread uploading([&] { run(sess); });
    // Kept and asserted only after the join: an ASSERT returns from the test, and destroying a
    // thread that is still joinable would terminate the whole program.
    const bool held = waitUntil([&] { return world_.sim.heldCount() == 1; });
    const auto stopAt = std::chrono::steady_clock::now();
    uploader_.requestStop();
    uploading.join();
    const auto took = std::chrono::steady_clock::now() - stopAt;
    ASSERT_TRUE(held);
    // Far below the 60 s for which the PUT is held, so a session that simply waited for the answer
    // would fail here.
    EXPECT_LT(took, 5s);
    // The test accepts either code and does not fix which one a stop at this point gives.
    EXPECT_TRUE(sess.recordedCode() == UploadSess::LATER || sess.recordedCode() == UploadSess::RETRY);
    for (const auto& session : world_.sim.op().sessions())
        EXPECT_TRUE(session.discarded);
}

// Runs the same fixture over HTTPS, with the client pointed at a CA made for the test through an
// environment variable.
class UploadSessTlsTest : public UploadSessTest {
protected:
    // The base is constructed first, and with it the CA files, so ca.pem is there before the
    // variable names it. Both happen before the test body opens a connection.
    UploadSessTlsTest() : UploadSessTest(tlsOptions(caDir_.path()))
    {
        ::setenv(Inet::kCaInfoEnv, (caDir_.path() / "ca.pem").c_str(), 1);
    }
    // The environment belongs to the whole process, so the variable is removed to keep later tests
    // from using this CA.
    ~UploadSessTlsTest() override { ::unsetenv(Inet::kCaInfoEnv); }

    // Static because its path is passed to the base constructor, which runs before non-static
    // members of this class are constructed.
    static testfs::TempDir caDir_;
};

testfs::TempDir UploadSessTlsTest::caDir_;

TEST_F(UploadSessTlsTest, AnUploadOverHttpsTrustsTheConfiguredCa)
{
    // A prefix check that keeps the test from passing over plain HTTP, where the CA would not
    // matter.
    ASSERT_EQ(world_.cfg.inetCfg.srvUrl.rfind("https://", 0), 0u);
    RecordingSess sess(uploader_);
    run(sess);
    EXPECT_EQ(sess.recordedCode(), UploadSess::UPLOADED);
    EXPECT_TRUE(held() == content_);
}

} // namespace

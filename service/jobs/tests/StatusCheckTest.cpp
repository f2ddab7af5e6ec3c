// The check of one mailing database against the real database server and the operator
// simulator.
#include "service/core/tests/OwnLog.h"
#include "service/jobs/StatusRules.h"
#include "service/jobs/tests/StatusWorld.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace {

using namespace statustest;

// These tests run whole status checks end to end: they store mailings, start a check through the
// world's check() and wait for its answer. An empty answer means success, and any other text is
// the error. The effects are then read back from four places: the simulator's journal of calls,
// the stored records, the mails sent and the log. Faults and odd replies are set up in the
// simulator before the check starts or from inside its handler. The last two tests call the rule
// functions directly and need no server.
constexpr const char* JOE = "u=joe/a=acme";
constexpr const char* ANN = "u=ann/a=acme";

// The log bases are constructed before w_ and destroyed after it, so they are in place for the
// world's whole life, including the stop of the updater in its destructor.
class StatusCheckTest : public testing::Test, private OwnLog, private pushtest::FreshLog {
protected:
    StatusWorld w_;

    static std::string id(int n)
    {
        // Pads to four digits, so 7 gives "M0007" and 250 gives "M0250". The min keeps the
        // unsigned subtraction from wrapping for longer numbers: 12345 gets no zeros and gives
        // "M12345".
        std::string text = std::to_string(n);
        return "M" + std::string(4 - std::min<std::size_t>(4, text.size()), '0') + text;
    }
    // The ids run from first to first + count - 1. Callers storing for two owners in one database
    // must choose ranges that do not overlap: count 1 gives M0000, and count 1 with first 1 gives
    // M0001.
    std::vector<Mailing> mailingsOf(const std::string& owner, int count, int first = 0)
    {
        std::vector<Mailing> out;
        for (int n = first; n < first + count; ++n)
            out.push_back({id(n), "submit", 3, owner, now() - 60, now() - 60});
        return out;
    }
};

TEST_F(StatusCheckTest, MailingsAreAskedForInBatchesOfAHundredWithoutAToken)
{
    w_.store(mailingsOf(JOE, 250));
    ASSERT_EQ(w_.check(), "");
    const auto calls = w_.statusCalls();
    // 250 mailings make 100 + 100 + 50.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].size(), 100u);
    EXPECT_EQ(calls[1].size(), 100u);
    EXPECT_EQ(calls[2].size(), 50u);
    std::set<std::string> asked;
    for (const auto& call : calls)
        asked.insert(call.begin(), call.end());
    // The sizes add up to 250, so 250 distinct ids also prove that no mailing was asked about
    // twice and none was left out.
    EXPECT_EQ(asked.size(), 250u);

    // The lambda copies the first matching entry out of the journal. The params reference taken
    // below points into this copy and stays valid to the end of the test.
    const vlopsim::JournalEntry entry = [&] {
        for (const auto& e : w_.sim.journal())
            if (e.rpcMethod == "get_vl_status")
                return e;
        return vlopsim::JournalEntry{};
    }();
    const bj::object& params = entry.params.as_object();
    EXPECT_EQ(params.at("account"), "acme");
    EXPECT_EQ(params.at("node_id"), w_.cfg.nodeRego.nodeId);
    EXPECT_EQ(params.at("upload_status"), true);
    EXPECT_FALSE(params.contains("token"));
    EXPECT_TRUE(entry.token.empty());
}

TEST_F(StatusCheckTest, ANodeIdIsSentOnlyWhenTheServiceIsEnrolled)
{
    // The updater was already built with this configuration by the world's constructor, so the
    // test also relies on a later change being seen by the next check.
    w_.cfg.nodeRego = {};
    w_.store(mailingsOf(JOE, 1));
    ASSERT_EQ(w_.check(), "");
    // Keeping the journal in a variable puts begin, end and the found iterator on one sequence
    // that lives as long as they do.
    const auto journal = w_.sim.journal();
    const auto call = std::find_if(journal.begin(), journal.end(),
                                   [](const vlopsim::JournalEntry& e) { return e.rpcMethod == "get_vl_status"; });
    ASSERT_NE(call, journal.end());
    EXPECT_FALSE(call->params.as_object().contains("node_id"));
}

TEST_F(StatusCheckTest, ABatchFailingOnBothSitesStopsTheOwnersLaterBatches)
{
    w_.store(mailingsOf(JOE, 250));
    // The first call passes; from the second on, each site fails once with a gateway error.
    std::atomic<int> calls{0};
    // The faults are queued while the first call is being handled, so they hit the second batch
    // and not the first. One fault for each site makes that batch fail twice, which gives 1 + 2 =
    // 3 calls in the journal.
    w_.sim.addMethod("get_vl_status", [&](const bj::object& params) {
        if (++calls == 1)
            for (int site : {0, 1})
                w_.sim.pushFault(
                    {.kind = vlopsim::Fault::Kind::Status, .status = 502, .body = "down", .target = "get_vl_status"},
                    site);
        bj::value result;
        // Hands the call on to the simulated operator, so that a call without a fault gets its
        // usual reply.
        w_.sim.op().call(0, false, "get_vl_status", params, result);
        return result;
    });
    EXPECT_EQ(w_.check(), "Internet error.");
    const auto asked = w_.statusCalls();
    ASSERT_EQ(asked.size(), 3u) << "the second batch on both sites, the third not at all";
    // Equal id lists show that the same batch was repeated at the other site, rather than the next
    // one being sent.
    EXPECT_EQ(asked[1], asked[2]);
    std::set<std::string> distinct;
    for (const auto& call : asked)
        distinct.insert(call.begin(), call.end());
    // Two batches of 100 were asked about; the remaining 50 mailings were never sent.
    EXPECT_EQ(distinct.size(), 200u);
}

TEST_F(StatusCheckTest, EachStatusCodeIsRecordedAsTheTableSays)
{
    // code, folder afterwards, status afterwards (-1: unchanged), text and time written
    struct Case {
        int code;
        const char* folder;
        long status;
        bool written;
    };
    // Each mailing starts in "upload" with status -1, so those values mean "left as it was". Code
    // 2 stays in "upload" but does store its status. Codes 21 and 99 write only text and time,
    // while 10, 100 and -2 write nothing. Codes 7 and 11 end in "final".
    const std::vector<Case> cases{
        {0, "submit", 0, true},   {1, "submit", 1, true},   {2, "upload", 2, true},   {3, "submit", 3, true},
        {4, "submit", 4, true},   {5, "submit", 5, true},   {6, "submit", 6, true},   {7, "final", 7, true},
        {8, "submit", 8, true},   {9, "submit", 9, true},   {10, "upload", -1, false}, {11, "final", 11, true},
        {12, "submit", 12, true}, {13, "submit", 13, true}, {14, "submit", 14, true}, {15, "submit", 15, true},
        {16, "submit", 16, true}, {17, "submit", 17, true}, {18, "submit", 18, true}, {19, "submit", 19, true},
        {20, "submit", 20, true}, {21, "upload", -1, true},
        {99, "upload", -1, true}, {100, "upload", -1, false}, {-2, "upload", -1, false},
    };
    std::vector<Mailing> mailings;
    // Ten minutes ago differs both from the stored 0 and from the present, so a time that was not
    // taken from the reply shows up.
    const std::int64_t received = now() - 600;
    for (const Case& c : cases) {
        // The code is part of the id, so each case finds its own record again; code -2 gives
        // "C-2".
        const std::string vlid = "C" + std::to_string(c.code);
        mailings.push_back({vlid, "upload", -1, JOE, now() - 60, 0});
        w_.sim.op().setStatus(vlid, {c.code, "state " + std::to_string(c.code), received});
    }
    w_.store(mailings);
    ASSERT_EQ(w_.check(), "");
    for (const Case& c : cases) {
        const auto record = w_.record("C" + std::to_string(c.code));
        ASSERT_TRUE(record) << c.code;
        EXPECT_EQ(record->folder, c.folder) << c.code;
        EXPECT_EQ(record->status, c.status) << c.code;
        EXPECT_EQ(record->statusText, c.written ? "state " + std::to_string(c.code) : "") << c.code;
        EXPECT_EQ(record->receivedTime, c.written ? received : 0) << c.code;
    }
    // The log lines are checked for 100 and -2, the codes reported as wrong. Code 10 also changes
    // nothing, but no such line is asserted for it.
    const std::string log = pushtest::logText();
    EXPECT_NE(log.find("Server returned wrong pack status: 100, pack: C100"), std::string::npos);
    EXPECT_NE(log.find("Server returned wrong pack status: -2, pack: C-2"), std::string::npos);
}

TEST_F(StatusCheckTest, OnlyTheMailingsOfTheBatchJustSentAreRecorded)
{
    // M0001 has no owner: it is never asked about, whatever the server says of it.
    std::vector<Mailing> mailings = mailingsOf(JOE, 1);
    mailings.push_back({id(1), "submit", 3, "", now() - 60, now() - 60});
    w_.store(mailings);
    // The reply gives both mailings code 7, which would move either one to "final". Only the
    // asked-about M0000 may move.
    w_.sim.scriptReply("get_vl_status",
                       {{"result", {{"vlids", bj::array{bj::object{{"vlid", id(0)}, {"status_code", 7},
                                                                   {"status", "Lodged"}, {"received", 1000}},
                                                        bj::object{{"vlid", id(1)}, {"status_code", 7},
                                                                   {"status", "Lodged"}, {"received", 1000}}}}}}});
    ASSERT_EQ(w_.check(), "");
    // This change proves that the reply was processed, so M0001 staying as it was cannot come from
    // the whole reply being dropped.
    EXPECT_EQ(w_.record(id(0))->folder, "final");
    const auto other = w_.record(id(1));
    EXPECT_EQ(other->folder, "submit");
    EXPECT_EQ(other->status, 3);
    EXPECT_EQ(other->statusText, "");
    EXPECT_NE(pushtest::logText().find("Server returned status for " + id(1)), std::string::npos);
}

TEST_F(StatusCheckTest, FaultsOfTheServerChangeNoRecordAndAnswerTheirText)
{
    w_.store(mailingsOf(JOE, 3));
    // An undisturbed call would move M0000 to "final", so the unchanged record in the "both sites
    // down" case means something.
    w_.sim.op().setStatus(id(0), {7, "Lodged", 1000});
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string answer;
        std::size_t calls;
    };
    // Returns a function that installs the reply later. It holds its own copy of the reply,
    // because it runs only when the loop reaches its case.
    auto script = [this](bj::object reply) { return [this, reply] { w_.sim.scriptReply("get_vl_status", reply); }; };
    const bj::object good{{"vlid", id(0)}, {"status_code", 7}, {"status", "Lodged"}, {"received", 1000}};
    // Where a bad element follows a good one, the good one must not be recorded either: the reply
    // counts as a whole. A bad reply or a server error costs one call, whereas a gateway failure
    // is tried on the second site too and costs two.
    const std::vector<Case> cases{
        {"a null result", script({{"result", nullptr}}), "Internet error.", 1},
        {"no vlids", script({{"result", bj::object{}}}), "Internet error.", 1},
        {"an element that is no object", script({{"result", {{"vlids", bj::array{good, 5}}}}}), "Internet error.", 1},
        {"a code that is no integer",
         script({{"result", {{"vlids", bj::array{good, bj::object{{"vlid", id(1)}, {"status_code", "7"}}}}}}}),
         "Internet error.", 1},
        {"a server error", script({{"error", {{"code", -5}, {"message", "later"}}}}),
         "Server error. ", 1},
        {"both sites down",
         [this] {
             for (int site : {0, 1})
                 w_.sim.pushFault({.kind = vlopsim::Fault::Kind::Status, .status = 503, .body = "busy",
                                   .target = "get_vl_status"},
                                  site);
         },
         "Internet error.", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The call count below must cover this case alone, and a reply scripted by an earlier case
        // must not answer this one.
        w_.sim.clearJournal();
        w_.sim.clearReply("get_vl_status");
        c.arrange();
        const std::string answer = w_.check();
        // rfind with position 0 matches only at the start of the text, so it works as a prefix
        // test.
        if (std::string(c.name) == "a server error")
            EXPECT_EQ(answer.rfind(c.answer, 0), 0u) << answer;  // followed by the server's error object
        else
            EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(w_.statusCalls().size(), c.calls);
        const auto record = w_.record(id(0));
        EXPECT_EQ(record->folder, "submit");
        EXPECT_EQ(record->status, 3);
    }
}

TEST_F(StatusCheckTest, DatabaseFaultsAnswerTheirText)
{
    w_.store(mailingsOf(JOE, 1));
    // Ann's mailing gets M0001, next to Joe's M0000 in the same database.
    w_.store(mailingsOf(ANN, 1, 1));
    // The listing of a database that does not exist fails.
    EXPECT_EQ(w_.check("nobody"), "Mailings database error");
    EXPECT_TRUE(w_.statusCalls().empty());

    // An owner whose stored part cannot be read is skipped; the others are asked.
    w_.storePart("inet/u=ann/a=acme", R"({"status_update_hours":"three"})");
    // The error is answered even though Joe's mailing was asked about in the same check.
    EXPECT_EQ(w_.check(), "Configuration database error");
    const auto calls = w_.statusCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], std::vector<std::string>{id(0)});
    EXPECT_NE(pushtest::logText().find("Status update failed for u=ann/a=acme. Status checks may have been skipped!"),
              std::string::npos);
}

TEST_F(StatusCheckTest, LateMailingsAndRejectionsAreMailed)
{
    // The part belongs to the account, so its limits apply to both owners. Six hours is past the
    // limit of five; one minute is not.
    w_.storePart("inet/a=acme", R"({"submitted_alarm_hours":5,"lodged_alarm_hours":5})");
    const std::int64_t longAgo = now() - 6 * 3600;
    // Joe: one upload late. Ann: one upload late and one lodgement late (as the server says).
    w_.store({{"J1", "upload", -1, JOE, longAgo, 0},
              {"J2", "upload", -1, JOE, now() - 60, 0},
              {"A1", "upload", -2, ANN, longAgo, 0},
              {"A2", "submit", 3, ANN, longAgo, now()}});
    // A2 is stored as received just now; this reply puts the time six hours back.
    w_.sim.op().setStatus("A2", {4, "Accepted", longAgo});
    ASSERT_EQ(w_.check(), "");
    const auto bodies = w_.mailBodies();
    // Each owner gets a single mail, with Ann's two kinds of lateness joined in one sentence.
    ASSERT_EQ(bodies.size(), 2u);
    // Neither expected sentence is contained in the other, so each count of 1 stands for a
    // different mail.
    auto mailsSaying = [&bodies](const std::string& text) {
        return std::count_if(bodies.begin(), bodies.end(),
                             [&text](const std::string& body) { return body.find(text) != std::string::npos; });
    };
    EXPECT_EQ(mailsSaying("Mailing status check found 1 late upload  mailing. Call customer service if problem "
                          "persists."),
              1);
    EXPECT_EQ(mailsSaying("Mailing status check found 1 late upload and 1 late lodgement  mailings. Call customer "
                          "service if problem persists."),
              1);
}

TEST_F(StatusCheckTest, ARejectedMailingIsMailedAtEveryCheckAndNeverAskedAbout)
{
    // Status 11 marks R1 as rejected although it still lies in "upload". J1 gives the check
    // something to ask about.
    w_.store({{"R1", "upload", 11, JOE, now() - 60, 0}, {"J1", "submit", 3, JOE, now() - 60, 0}});
    ASSERT_EQ(w_.check(), "");
    ASSERT_EQ(w_.check(), "");
    const auto bodies = w_.mailBodies();
    // Two checks give two mails, so the warning is repeated while the rejected mailing remains.
    ASSERT_EQ(bodies.size(), 2u);
    for (const std::string& body : bodies)
        EXPECT_NE(body.find("Status check found one or more mailings rejected by server. Call customer service for "
                            "help."),
                  std::string::npos);
    for (const auto& call : w_.statusCalls())
        EXPECT_EQ(call, std::vector<std::string>{"J1"});
}

TEST_F(StatusCheckTest, MailingsWithoutOwnerOrNotWithTheOperatorAreNotAskedAbout)
{
    // Each mailing is left out for its own reason: E1 has no owner, D1 has status -4 and L1
    // already has status 7, although its folder is still "submit".
    w_.store({{"E1", "submit", 3, "", now() - 60, 0},
              {"D1", "upload", -4, JOE, now() - 60, 0},
              {"L1", "submit", 7, JOE, now() - 60, 0}});
    EXPECT_EQ(w_.check(), "");
    EXPECT_TRUE(w_.statusCalls().empty());
    EXPECT_TRUE(w_.mailBodies().empty());
}

TEST(StatusRules, LateWarningSentences)
{
    // With nothing late the text is empty. Otherwise the noun follows the sum of both counts: 0 +
    // 1 gives "mailing", while 1 + 1 in the mail test above gives "mailings".
    EXPECT_EQ(VLSvc::lateWarningText(0, 0), "");
    EXPECT_EQ(VLSvc::lateWarningText(0, 2),
              "Mailing status check found 2 late lodgement  mailings. Call customer service if problem persists.");
    EXPECT_EQ(VLSvc::lateWarningText(0, 1),
              "Mailing status check found 1 late lodgement  mailing. Call customer service if problem persists.");
}

TEST(StatusRules, TimesAreWrittenInTheLogsForm)
{
    // The text is in UTC: 1704459600 is 19727 full days, which reach 2024-Jan-05, plus 46800
    // seconds, which are 13 hours.
    EXPECT_EQ(VLSvc::statusTimeText(1704459600), "2024-Jan-05 13:00:00");
    EXPECT_EQ(VLSvc::statusTimeText(0), "1970-Jan-01 00:00:00");
}

} // namespace

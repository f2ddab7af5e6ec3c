// The backend's reading of what cupsd hands it.

#include "printer/cups/backend/BackendRequest.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using vlcups::parseRequest;

TEST(BackendRequest, ReadsTheJobAsCupsdPassesIt)
{
    // Five arguments are the form without a file: the id and the copies come out as numbers, the
    // options stay one unsplit string.
    const auto onStdin = parseRequest({"17", "anna", "Invoice 7", "2", "media=A4 sides=one-sided"});
    EXPECT_EQ(onStdin.jobId, 17u);
    EXPECT_EQ(onStdin.user, "anna");
    EXPECT_EQ(onStdin.title, "Invoice 7");
    EXPECT_EQ(onStdin.copies, 2u);
    EXPECT_EQ(onStdin.options, "media=A4 sides=one-sided");
    EXPECT_FALSE(onStdin.file);

    // The sixth argument is the file. An empty title or empty options are still arguments, so the
    // file keeps its position behind them.
    const auto withFile = parseRequest({"18", "anna", "", "1", "", "/var/spool/cups/d00018-001"});
    // An ASSERT, because the next line dereferences the optional: the test has to stop here when
    // it is empty.
    ASSERT_TRUE(withFile.file);
    EXPECT_EQ(*withFile.file, "/var/spool/cups/d00018-001");
    EXPECT_EQ(withFile.title, "") << "an empty title is the job's";
}

TEST(BackendRequest, RefusesWhatCupsdNeverSendsWithTheReason)
{
    struct Case {
        std::vector<std::string> args;
        const char* reason;
    };
    // Each row breaks one thing. Four and seven arguments miss the accepted five or six on either
    // side. "17x" must not be read as 17 by stopping at the first letter, and "-3" must not wrap
    // round to a large unsigned id.
    const Case cases[] = {
        {{"17", "anna", "t", "1"}, "usage"},
        {{"17", "anna", "t", "1", "", "f", "extra"}, "usage"},
        {{"0", "anna", "t", "1", ""}, "job id"},
        {{"17x", "anna", "t", "1", ""}, "job id"},
        {{"-3", "anna", "t", "1", ""}, "job id"},
        {{"17", "", "t", "1", ""}, "no user"},
        {{"17", "anna", "t", "0", ""}, "copies"},
        {{"17", "anna", "t", "many", ""}, "copies"},
    };
    for (const Case& c : cases) {
        try {
            parseRequest(c.args);
            // Reached only when parseRequest returned instead of throwing. The failure is not
            // fatal, so the remaining rows still run.
            ADD_FAILURE() << "accepted: " << ::testing::PrintToString(c.args);
        } catch (const vlcups::RequestError& e) {
            // Only a fragment of the message is compared: its wording may change as long as the
            // fragment that names the reason stays.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

TEST(BackendRequest, PassesOnOnlyItsOwnVariables)
{
    // The result is compared as a whole map, so one variable too many fails the test just as a
    // missing one does.
    const auto kept = vlcups::keptEnvironment({{"VL_PROGRAMDATA", "/srv/pd"},
                                               {"VL_SPOOL_ROOT", "/srv/spool"},
                                               {"LD_PRELOAD", "/tmp/evil.so"},
                                               {"PATH", "/usr/bin"}},
                                              "anna");
    EXPECT_EQ(kept, (std::map<std::string, std::string>{{"VL_PROGRAMDATA", "/srv/pd"}, {"VL_SPOOL_ROOT", "/srv/spool"}}));
}

// One per-user folder set for the print server would be every user's: each user gets their own.
TEST(BackendRequest, EachUsersPerUserFolderIsTheirOwn)
{
    // The folder comes from VL_USER_DATA_ROOT and the user's name: "/srv/data" and "anna" give
    // "/srv/data/anna", whatever VL_LOCALAPPDATA held before. Without a root, or with a relative
    // one, the variable is dropped rather than passed on.
    const struct {
        std::map<std::string, std::string> environment;
        std::optional<std::string> anna;
    } cases[] = {
        {{{"VL_LOCALAPPDATA", "/srv/users"}}, std::nullopt},
        {{{"VL_LOCALAPPDATA", "/srv/users"}, {"VL_USER_DATA_ROOT", "/srv/data"}}, "/srv/data/anna"},
        {{{"VL_USER_DATA_ROOT", "relative/data"}}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto kept = vlcups::keptEnvironment(c.environment, "anna");
        const auto found = kept.find("VL_LOCALAPPDATA");
        // A variable that is absent becomes nullopt, so one comparison covers both the rows with a
        // folder and those without.
        EXPECT_EQ(found == kept.end() ? std::nullopt : std::optional<std::string>(found->second), c.anna);
        if (c.anna) {
            EXPECT_NE(vlcups::keptEnvironment(c.environment, "bert"), kept) << "anna's and bert's folders differ";
        }
    }
}

} // namespace

#include "printer/cups/backend/JobAccount.h"

namespace {

TEST(JobAccount, KnownUsersHaveTheirIdentityAndHomeUnknownOnesAreRefused)
{
    // These lookups read the machine's real accounts: the test needs root's home to be /root and
    // an account lp to exist.
    const vlcups::JobAccount root = vlcups::lookUpAccount("root");
    EXPECT_EQ(root.uid, 0u);
    EXPECT_EQ(root.gid, 0u);
    EXPECT_EQ(root.home, "/root");
    const vlcups::JobAccount lp = vlcups::lookUpAccount("lp");
    EXPECT_NE(lp.uid, 0u);

    try {
        vlcups::lookUpAccount("no-such-user-vl7");
        ADD_FAILURE() << "an unknown user was accepted";
    } catch (const vlcups::RequestError& e) {
        // The message has to quote the name, so that the log tells which user was refused.
        EXPECT_NE(std::string(e.what()).find("\"no-such-user-vl7\" does not exist"), std::string::npos) << e.what();
    }
}

} // namespace

#include "printer/cups/session/SessionHandOff.h"

namespace {

// The agent takes only a whole request: verb, a positive job id, a printer, a (maybe empty)
// configuration id — printer names may hold spaces.
TEST(SessionHandOff, TheAgentReadsOnlyWholeRequests)
{
    // A round trip through writer and reader. The spaces in the printer name and the slash in the
    // configuration id survive because tabs separate the fields.
    const auto request = vlcups::parseHandOffRequest(vlcups::handOffRequest(12, "Vellomar Letters", "u=ann/a=acme"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->jobId, 12u);
    EXPECT_EQ(request->printer, "Vellomar Letters");
    EXPECT_EQ(request->cfgId, "u=ann/a=acme");
    // The closing tab matters: it makes the fourth field present but empty. The same text without
    // it is refused in the list below.
    EXPECT_TRUE(vlcups::parseHandOffRequest("hand-off\t3\tVellomar\t"));
    for (const char* bad : {"", "hand-off", "hand-off\t3\tVellomar", "start\t3\tVellomar\t", "hand-off\t0\tVellomar\t",
                            "hand-off\tx\tVellomar\t", "hand-off\t3\t\t", "hand-off\t3\tVellomar\tcfg\textra"})
        EXPECT_FALSE(vlcups::parseHandOffRequest(bad)) << bad;
}

} // namespace

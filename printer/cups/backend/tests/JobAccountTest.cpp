// Whose job it is: the backend prints a job only as the user the print server vouches for.

#include "printer/cups/backend/BackendRequest.h"
#include "printer/cups/backend/JobAccount.h"

#include <gtest/gtest.h>
#include <pwd.h>

#include <map>
#include <string>

namespace {

using Environment = std::map<std::string, std::string>;

// The uid as decimal text, the form AUTH_UID has in the environment. Empty when there is no such
// account, which the tests take as the sign to skip.
std::string uidOf(const char* user)
{
    const passwd* entry = ::getpwnam(user);
    return entry ? std::to_string(entry->pw_uid) : std::string();
}

TEST(JobAccount, ThePrintServersAuthenticatedUserIsTheJobsAccount)
{
    if (uidOf("nobody").empty())
        GTEST_SKIP() << "needs the account nobody";
    // Two ways of being vouched for: with a uid beside the name, and with the name alone. A
    // missing AUTH_UID is therefore no reason to refuse, while a wrong one is, as the next test
    // shows.
    const Environment byPeerCredentials{
        {"AUTH_USERNAME", "nobody"}, {"AUTH_UID", uidOf("nobody")}, {"AUTH_INFO_REQUIRED", "none"}};
    const Environment byPassword{{"AUTH_USERNAME", "nobody"}};
    for (const auto& environment : {byPeerCredentials, byPassword}) {
        const auto account = vlcups::confirmedAccount("nobody", environment);
        EXPECT_EQ(account.name, "nobody");
        EXPECT_EQ(std::to_string(account.uid), uidOf("nobody"));
    }
}

TEST(JobAccount, ANameTheServerDidNotVouchForOrRootIsRefusedWithTheReason)
{
    // daemon is needed as well as nobody: its name and its uid serve as the mismatching values in
    // the rows below.
    if (uidOf("nobody").empty() || uidOf("daemon").empty())
        GTEST_SKIP() << "needs the accounts nobody and daemon";
    // The rows go from no authentication at all to values that contradict each other. AUTH_UID has
    // to match in full: where nobody is 65534, "65534x" is refused. root is refused even when the
    // server's name and uid agree with the job's.
    const struct {
        const char* user;
        Environment environment;
        std::string reason;
    } cases[] = {
        // The queue without an authenticating policy: the name is the requester's claim.
        {"daemon", {}, "did not authenticate the job's user \"daemon\""},
        {"daemon", {{"AUTH_USERNAME", ""}}, "did not authenticate"},
        // lp -U daemon by an authenticated nobody.
        {"daemon", {{"AUTH_USERNAME", "nobody"}, {"AUTH_UID", uidOf("nobody")}}, "authenticated \"nobody\""},
        {"nobody", {{"AUTH_USERNAME", "nobody"}, {"AUTH_UID", uidOf("daemon")}}, "authenticated uid " + uidOf("daemon")},
        {"nobody", {{"AUTH_USERNAME", "nobody"}, {"AUTH_UID", uidOf("nobody") + "x"}}, "authenticated uid"},
        // Credentials the job carried itself.
        {"nobody", {{"AUTH_USERNAME", "nobody"}, {"AUTH_INFO_REQUIRED", "username,password"}}, "auth-info-required"},
        {"root", {{"AUTH_USERNAME", "root"}}, "uid 0"},
        {"root", {{"AUTH_USERNAME", "root"}, {"AUTH_UID", "0"}}, "uid 0"},
        {"no-such-user-here", {{"AUTH_USERNAME", "no-such-user-here"}}, "does not exist"},
    };
    for (const auto& c : cases) {
        // Names the row's user in a failure, since the message "accepted" alone would not.
        SCOPED_TRACE(c.user);
        try {
            vlcups::confirmedAccount(c.user, c.environment);
            ADD_FAILURE() << "accepted";
        } catch (const vlcups::RequestError& e) {
            // The reason is checked too, so a row refused on other grounds than its own does not
            // pass.
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
    }
}

} // namespace

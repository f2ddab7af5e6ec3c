// How a status check counts the user's mailings, and the balloon text of its counts.
#include "watch/CVLWatchApp.h"
#include "watch/StatusRules.h"

#include "outside/libVLDB/PackInfo.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <vector>

namespace {

// Every age in these tests is measured back from this one fixed moment, which is also handed to
// countPacks as the current time. The wall clock plays no part, so a mailing can sit exactly on a
// threshold or one second short of it.
constexpr std::int64_t kNow = 1800000000;
constexpr std::int64_t kHour = 3600;
// A year is 31,536,000 seconds. Ages of 100 years exceed kNow, so those records carry negative
// stamps: 1,800,000,000 - 3,153,600,000 = -1,353,600,000.
constexpr std::int64_t kYear = 365 * 24 * kHour;
const std::string kOwner = "u=ann/o=sales/a=acme";

// Turns ages into stamps by subtracting them from kNow, so age 0 means "just now". The first of
// the three stamps stays five years old in all records: a count judged by it would wrongly include
// rows such as "submitted a second short".
Ipc::PackInfo record(const std::string& owner, const std::string& folder, long status, std::int64_t submitAge,
                     std::int64_t receivedAge)
{
    return Ipc::PackInfo("m", folder, status, 1, 1, 1, kNow - 5 * kYear, kNow - submitAge, kNow - receivedAge, "t", "",
                         {}, owner);
}

TEST(WatchStatusRules, CountsEachMailingByItsStatusFolderOwnerAndAge)
{
    // The expected counts stand in the order rejected, agedSubmitted, agedLodged. Each row has its
    // own pair of thresholds in whole hours, and the two ages are set apart so that a row shows
    // which stamp and which threshold decided.
    struct Case {
        const char* what;
        std::string owner;
        std::string folder;
        long status;
        std::int64_t submitAge;
        std::int64_t receivedAge;
        int submittedHours;
        int lodgedHours;
        PackCounts counts;
    };
    // At 2 hours the threshold is 7,200 seconds: an age of 7,200 counts, 7,199 does not. For the
    // wide rows, 596,524 hours are 2,147,486,400 seconds, which in signed 32 bits would wrap to
    // -2,147,480,896, and a day-old mailing would pass it. A billion hours would wrap to
    // 817,405,952 seconds, about 26 years, less than the 40 years used here.
    const std::vector<Case> cases = {
        {"rejected upload", kOwner, "upload", 11, 0, 0, 5, 5, {1, 0, 0}},
        {"status 11 in submit", kOwner, "submit", 11, 100 * kYear, 100 * kYear, 0, 0, {0, 0, 0}},
        {"another owner's rejection", "u=bob/o=sales/a=acme", "upload", 11, 0, 0, 5, 5, {0, 0, 0}},
        {"owner differing in case", "U=ann/o=sales/a=acme", "upload", 11, 0, 0, 5, 5, {0, 0, 0}},
        {"owner as a prefix", "u=ann/o=sales", "upload", -3, kYear, kYear, 0, 0, {0, 0, 0}},
        {"submitted at the threshold", kOwner, "upload", -3, 2 * kHour, 0, 2, 5, {0, 1, 0}},
        {"submitted a second short", kOwner, "upload", -3, 2 * kHour - 1, 0, 2, 5, {0, 0, 0}},
        {"submitted in submit", kOwner, "submit", -1, 3 * kHour, 0, 2, 5, {0, 1, 0}},
        {"submitted judged by its submission", kOwner, "upload", -2, 0, 10 * kYear, 2, 2, {0, 0, 0}},
        {"-4 never aged", kOwner, "upload", -4, 100 * kYear, 100 * kYear, 0, 0, {0, 0, 0}},
        {"0 hours: submitted now", kOwner, "upload", -2, 0, 0, 0, 5, {0, 1, 0}},
        {"lodged at the threshold", kOwner, "submit", 0, 0, 3 * kHour, 5, 3, {0, 0, 1}},
        {"lodged a second short", kOwner, "submit", 5, 10 * kYear, 3 * kHour - 1, 5, 3, {0, 0, 0}},
        {"lodged judged by its receipt", kOwner, "submit", 3, 10 * kYear, 0, 1, 1, {0, 0, 0}},
        {"7 never aged", kOwner, "submit", 7, 100 * kYear, 100 * kYear, 0, 0, {0, 0, 0}},
        {"0 hours: lodged now", kOwner, "submit", 99, 0, 0, 5, 0, {0, 0, 1}},
        {"lodged in upload", kOwner, "upload", 12, 0, 4 * kHour, 5, 3, {0, 0, 1}},
        {"100 is no status of the check", kOwner, "upload", 100, 100 * kYear, 100 * kYear, 0, 0, {0, 0, 0}},
        {"nor is 120", kOwner, "submit", 120, 100 * kYear, 100 * kYear, 0, 0, {0, 0, 0}},
        // Hours x 3600 does not fit in 32 bits: wrapped, these would count.
        {"a billion hours, submitted", kOwner, "upload", -3, 40 * kYear, 0, 1000000000, 0, {0, 0, 0}},
        {"a billion hours, lodged", kOwner, "submit", 2, 0, 40 * kYear, 0, 1000000000, {0, 0, 0}},
        {"just past 32 bits", kOwner, "submit", 2, 24 * kHour, 24 * kHour, 596524, 596524, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        // One record per list, so a count can only be 0 or 1 and a wrong one belongs to the row
        // named in the message.
        const std::vector<Ipc::PackInfo> packs{record(c.owner, c.folder, c.status, c.submitAge, c.receivedAge)};
        const PackCounts counts = countPacks(packs, kOwner, kNow, AlarmThresholds::fromHours(c.submittedHours, c.lodgedHours));
        EXPECT_EQ(counts, c.counts) << c.what << ": " << counts.rejected << "/" << counts.agedSubmitted << "/"
                                    << counts.agedLodged;
    }
}

TEST(WatchStatusRules, AddsUpEveryMailingOfTheList)
{
    // Each aged mailing is ten hours old only by the stamp that decides for its status; its other
    // stamp is kNow. Swapping the two stamps would therefore lose counts at the one-hour
    // thresholds.
    std::vector<Ipc::PackInfo> packs;
    for (int i = 0; i < 3; ++i)
        packs.push_back(record(kOwner, "upload", 11, 0, 0));
    for (int i = 0; i < 2; ++i)
        packs.push_back(record(kOwner, "submit", 4, 0, 10 * kHour));
    packs.push_back(record(kOwner, "submit", -1, 10 * kHour, 0));
    // Same status and age as the two lodged mailings above, but another owner, so agedLodged stays
    // 2.
    packs.push_back(record("u=bob/o=sales/a=acme", "submit", 4, 0, 10 * kHour));
    EXPECT_EQ(countPacks(packs, kOwner, kNow, AlarmThresholds::fromHours(1, 1)), (PackCounts{3, 1, 2}));
    // Even with thresholds of 0 hours, an empty list gives zero for all three counts.
    EXPECT_EQ(countPacks({}, kOwner, kNow, AlarmThresholds::fromHours(0, 0)), (PackCounts{}));
}

// A stamp read from the database may hold any 64-bit number.
TEST(WatchStatusRules, StampsAtTheEndsOfTheRangeCompareWithoutOverflow)
{
    // The first two records are as old as a stamp can say, the last two lie far in the future.
    // Subtracting INT64_MIN from kNow would overflow a signed 64-bit number, so an age cannot
    // simply be computed as now minus stamp.
    std::vector<Ipc::PackInfo> packs{record(kOwner, "upload", -3, 0, 0), record(kOwner, "submit", 2, 0, 0),
                                     record(kOwner, "upload", -1, 0, 0), record(kOwner, "submit", 3, 0, 0)};
    packs[0].submitTime = INT64_MIN;
    packs[1].receivedTime = INT64_MIN;
    packs[2].submitTime = INT64_MAX;
    packs[3].receivedTime = INT64_MAX;
    // The threshold is 3,600,000,000,000 seconds. Only the INT64_MIN stamps lie further back than
    // that, one submitted and one lodged; the INT64_MAX stamps count as not yet aged.
    EXPECT_EQ(countPacks(packs, kOwner, kNow, AlarmThresholds::fromHours(1000000000, 1000000000)), (PackCounts{0, 1, 1}));
}

TEST(WatchStatusMessage, SentencesForTheCountsFound)
{
    struct Case {
        int rejected;
        int agedSubmitted;
        int agedLodged;
        std::string text;
    };
    // The sentences come in the order rejected, lodged, submitted, which differs from the order of
    // the arguments. A count of zero leaves its sentence out, and the closing sentence depends on
    // the rejections alone: with any it ends "for help", otherwise "if problem persists".
    const std::vector<Case> cases = {
        {2, 0, 0, "2 Mailing(s) have been rejected by server. Call customer service for help."},
        {0, 0, 0, "Call customer service if problem persists."},
        {1, 0, 2,
         "1 Mailing(s) have been rejected by server. 2 Mailing(s) have an incomplete status and may not have been "
         "posted. Call customer service for help."},
        {0, 3, 0, "3 Mailing(s) have an incomplete status and may not have been uploaded. Call customer service if "
                  "problem persists."},
        {0, 3, 4,
         "4 Mailing(s) have an incomplete status and may not have been posted. 3 Mailing(s) have an incomplete status "
         "and may not have been uploaded. Call customer service if problem persists."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CVLWatchApp::statusMessage(c.rejected, c.agedSubmitted, c.agedLodged), c.text)
            << c.rejected << "/" << c.agedSubmitted << "/" << c.agedLodged;
    // The longest: three counts of ten digits and the closing sentence of a rejection.
    EXPECT_EQ(CVLWatchApp::statusMessage(INT_MAX, INT_MAX, INT_MAX).size(), 241u);
}

} // namespace

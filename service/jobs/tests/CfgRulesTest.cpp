/*
 * Checks three rules of the configuration jobs as plain function calls, with no database or
 * network. They decide which part keys a storing command may name, which stored ids a partial id
 * selects, and how the delay between pushes grows. The first two run through tables of inputs and
 * expected answers, and the third feeds each result back in as the next input.
 */
#include "service/core/PartialId.h"
#include "service/core/SetPartKey.h"
#include "service/jobs/RetryDelay.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(SetPartKeyTest, OnlyThePartNameOfTheCommandAndAStoredNodeIdPass)
{
    struct Case {
        std::string key;
        const char* part;
        bool accepted;
    };
    // The length cases pin the limit for the whole key: "app/a=" has 6 characters, so 249 more
    // make 255, which passes, and 250 more make 256, which fails. The last case passes the length
    // 9 explicitly, since a string built from the bare literal would end at the null and become
    // the valid "app/a=x".
    const Case cases[] = {
        {"app/u=ann/o=x/a=y", "app", true},
        {"app/a=y", "app", true},
        {"app/o=sales/", "app", true},
        {"app/u=joe/", "app", true},
        {"app/", "app", true},  // the global root's part
        {"reg/u=ann/o=x/a=y", "reg", true},
        {"deps/a=y", "deps", true},
        {"#vlsvc_cfg", "app", false},
        {"reg/u=x", "app", false},
        {"reg/u=x/a=y", "app", false},
        {"app", "app", false},
        {"app//", "app", false},
        {"app/../x", "app", false},
        {"app/u=../a=x", "app", false},
        {"app/u=./a=x", "app", false},
        {"app/u=joe", "app", false},  // not the stored form (u=joe/)
        {"app/joe/sales/acme", "app", false},
        {"app/x=y/a=z", "app", false},
        {"app/u=/a=z", "app", false},
        {"app/u=a=b/a=z", "app", false},
        {"app/u=joe/a=z/", "app", false},
        {"application/a=y", "app", false},
        {"app/a=" + std::string(300, 'x'), "app", false},
        {"app/a=" + std::string(255 - 6, 'x'), "app", true},
        {"app/a=" + std::string(256 - 6, 'x'), "app", false},
        {"app/a=\xff\xfe", "app", false},
        {"app/a=caf\xc3\xa9", "app", true},
        {"app/a=x\ny", "app", false},
        {std::string("app/a=x\0y", 9), "app", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(VLSvc::isSetPartKeyFor(CfgPartKey(c.key), c.part), c.accepted);
    }
}

TEST(PartialIdTest, AnIdNamesItselfAndWhatContinuesItAfterASlash)
{
    // "u=anna" begins with the text "u=ann", so a plain prefix comparison would wrongly select it.
    const std::vector<std::string> keys = {"app/u=ann/o=x/a=y", "app/u=anna/o=x/a=y", "app/u=ann", "app/o=x/a=y",
                                           "app/u=ann/"};
    struct Case {
        const char* requested;
        std::vector<std::string> found;
    };
    // Results are expected in the order of the keys. A request ending in a slash leaves out the
    // bare id: "u=ann/" does not find "u=ann".
    const Case cases[] = {
        {"u=ann", {"u=ann/o=x/a=y", "u=ann", "u=ann/"}},
        {"u=ann/", {"u=ann/o=x/a=y", "u=ann/"}},
        {"u=anna", {"u=anna/o=x/a=y"}},
        {"u=an", {}},
        {"u=ann/o=x/a=y", {"u=ann/o=x/a=y"}},
        {"o=x", {"o=x/a=y"}},
        {"", {"u=ann/o=x/a=y", "u=anna/o=x/a=y", "u=ann", "o=x/a=y", "u=ann/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        std::vector<std::string> found;
        for (const Cfg::Id& id : VLSvc::idsMatchingPartialId(keys, Cfg::Id(c.requested, false)))
            found.push_back(id.str());
        EXPECT_EQ(found, c.found);
    }
    EXPECT_EQ(VLSvc::partialIdPrefix(Cfg::Id("u=ann", false)), "app/u=ann");
}

TEST(RetryDelayTest, DoublesToHalfAnHourThenGrowsBySeconds)
{
    std::vector<std::uint32_t> delays;
    std::uint32_t delay = 0;
    // Up to the cap each delay is twice the previous one plus 2: 0, 2, 6, 14. After 1022 that
    // would give 2046, so 1800 is taken, and from there each step adds 1.
    for (int i = 0; i < 13; ++i)
        delays.push_back(delay = VLSvc::nextCfgPushDelay(delay));
    EXPECT_EQ(delays, (std::vector<std::uint32_t>{2, 6, 14, 30, 62, 126, 254, 510, 1022, 1800, 1801, 1802, 1803}));
    // The largest value has to stay as it is, because adding 1 would wrap to 0 and restart the
    // back-off.
    EXPECT_EQ(VLSvc::nextCfgPushDelay(UINT32_MAX), UINT32_MAX);
}

} // namespace

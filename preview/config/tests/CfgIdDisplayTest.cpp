#include "preview/config/CfgIdDisplay.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct DisplayCase {
    std::string id;
    std::string allNames;
    std::string nodeName;
    std::string withoutLast;
};

void PrintTo(const DisplayCase& c, std::ostream* os) { *os << '"' << c.id << '"'; }

class CfgIdDisplay : public testing::TestWithParam<DisplayCase> {};

TEST_P(CfgIdDisplay, ShowsTheNamesOfEveryMode)
{
    const DisplayCase& c = GetParam();
    const Cfg::Id id(c.id, false);
    EXPECT_EQ(vlconfig::FormatCfgIdForDisplay(id, 0), c.allNames);
    EXPECT_EQ(vlconfig::FormatCfgIdForDisplay(id, 1), c.nodeName);
    EXPECT_EQ(vlconfig::FormatCfgIdForDisplay(id, 2), c.withoutLast);
}

INSTANTIATE_TEST_SUITE_P(
    Ids, CfgIdDisplay,
    testing::Values(
        DisplayCase{"", "", "", ""},
        DisplayCase{"/", "<invalid>", "<invalid>", "<invalid>"},
        DisplayCase{"/u=ann", "<invalid>", "<invalid>", "<invalid>"},
        DisplayCase{"u=ann/o=sales/a=acme", "ann, sales, acme", "ann", "ann, sales"},
        // Under no account: the trailing slash leaves nothing to drop in mode 2.
        DisplayCase{"u=ann/o=sales/", "ann, sales", "ann", "ann, sales"},
        DisplayCase{"a=acme", "acme", "acme", ""},
        // A unit named like its parent shows # in place of the repeated name.
        DisplayCase{"o=sales/o=sales/a=acme", "sales, #, acme", "sales", "sales, #"},
        // Empty tokens between slashes are skipped, and do not break the # rule.
        DisplayCase{"u=ann//o=ann/a=acme", "ann, #, acme", "ann", "ann, #"},
        DisplayCase{"plain/a=acme", "plain, acme", "plain", "plain"}));

} // namespace

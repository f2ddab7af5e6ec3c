/*
 * Checks that a key expands, in order, into itself, then shorter keys that each drop the leading
 * path element, and last the bare part prefix.
 */
#include "servicelib/commands/CfgPartKey.h"

#include <gtest/gtest.h>

namespace {

TEST(CfgPartKey, InheritanceKeysNameThePartForTheNodeAndEachAncestor)
{
    struct Case {
        const char* key;
        std::vector<std::string> expected;
    };
    // Three path elements give four keys; "#vlsvc_cfg", with no slash, gives none.
    const Case cases[] = {
        {"presets/u=joe/o=sales/a=acme",
         {"presets/u=joe/o=sales/a=acme", "presets/o=sales/a=acme", "presets/a=acme", "presets/"}},
        {"app/a=acme", {"app/a=acme", "app/"}},
        {"app/", {"app/"}},
        {"#vlsvc_cfg", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> keys;
        for (const CfgPartKey& key : CfgPartKey(c.key).inheritanceKeys())
            keys.push_back(key.str());
        EXPECT_EQ(keys, c.expected) << c.key;
    }
}

} // namespace

/*
 * Pins down what the id helpers accept, from two sides. Generated ids are fed back into the
 * validator, and a table of texts sets where ids and page names agree and where they part. The
 * throwing variants are then tried on names with a path separator.
 */
#include "outside/libVLMeta/model/Ids.h"

#include <gtest/gtest.h>

#include <set>

TEST(VlmetaIds, NewIdsAreBase32AndDistinct)
{
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = vlmeta::newJobId();
        ASSERT_EQ(id.size(), vlmeta::JOB_ID_LENGTH);
        EXPECT_EQ(id.find_first_not_of("0123456789ABCDEFGHJKMNPQRSTVWXYZ"), std::string::npos) << id;
        EXPECT_TRUE(vlmeta::isValidId(id));
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(VlmetaIds, IdAndPageNameChecks)
{
    struct Case {
        std::string text;
        bool id, page;
    };
    // The 77-character DDT name is a page name but not an id, while 65 plain letters fail as both,
    // so the extra length is not open to every page name.
    const Case cases[] = {
        {"0A1B2C3D4E5F6G7H8J9K", true, true},
        {"T_0A1B2C3D4E5F6G7H8J9K", true, true},
        {"DDT320001.TDD", true, true},
        {"DDT" + std::string(70, '1') + ".TDD", false, true},
        {"DDT12.TDD", true, true},
        {"", false, false},
        {".", false, false},
        {"..", false, false},
        {"../x", false, false},
        {"a/b", false, false},
        {"a\\b", false, false},
        {"a b", false, false},
        {std::string("a\0b", 3), false, false},
        {std::string(64, 'a'), true, true},
        {std::string(65, 'a'), false, false},
        {std::string(300, 'a'), false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(vlmeta::isValidId(c.text), c.id);
        EXPECT_EQ(vlmeta::isValidPageName(c.text), c.page);
    }
    EXPECT_THROW(vlmeta::checkId("../x", "id"), std::runtime_error);
    try {
        vlmeta::checkPageName("a/b", "n");
        FAIL();
    } catch (const std::runtime_error& e) {
        // The label given as second argument must appear in quotes in the message.
        EXPECT_NE(std::string(e.what()).find("\"n\""), std::string::npos);
    }
}

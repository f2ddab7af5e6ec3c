/*
 * Tests the split of one old combined preset object into a document preset and a mailing preset.
 * The first test follows each key to the half it belongs to, and the second shows that either half
 * can come back empty without affecting the other.
 */
#include "outside/libVLMeta/model/OldSer.h"

#include <gtest/gtest.h>

TEST(VlmetaOldSer, CombinedObjectBecomesAPair)
{
    const json::Object old = json::strToObject(std::string(
        R"({"name":"Invoices","match":"Invoice.*","pack_preset":"Invoice mail","skip_first_page":true,)"
        R"("colour_model":1,"duplex":true,"department":"Sales","custom_key":"kept"})"));
    auto [extr, pack] = OldSer::oldPresetToNew(old);
    ASSERT_TRUE(extr);
    ASSERT_TRUE(pack);
    EXPECT_EQ(extr->name(), "Invoices");
    EXPECT_EQ(extr->strRegex(), "Invoice.*");
    EXPECT_EQ(extr->packPresetName(), "Invoice mail");
    EXPECT_TRUE(extr->skipFirstPage());
    EXPECT_EQ(pack->name(), "Invoice mail");
    EXPECT_EQ(pack->colorModel(), Cfg::PACK_COLOR_FULL);
    EXPECT_TRUE(pack->duplex());
    EXPECT_EQ(pack->department(), "Sales");
    const json::Value additional = pack->jAdditional();
    ASSERT_TRUE(additional.isObject());
    const json::Object& extra = additional.asObject();
    // Eight keys go in and only custom_key is left over; the other seven have a place in one of
    // the two presets.
    EXPECT_EQ(extra.size(), 1u) << "document preset keys are not the mailing preset's extras";
    EXPECT_EQ(extra["custom_key"].asStringSafe(), "kept");
}

TEST(VlmetaOldSer, MissingPartsAreReported)
{
    struct Case {
        const char* text;
        bool extr, pack;
    };
    // A half needs its own key as a string: match for the document preset, pack_preset for the
    // mailing preset. Numbers in both places give neither. The unaccepted process_mode costs only
    // the mailing preset.
    const Case cases[] = {
        {R"({"pack_preset":"P"})", false, true},
        {R"({"match":"x"})", true, false},
        {R"({"match":3,"pack_preset":7})", false, false},
        {R"({"match":"x","pack_preset":"P","process_mode":12345})", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        auto [extr, pack] = OldSer::oldPresetToNew(json::strToObject(std::string(c.text)));
        EXPECT_EQ(static_cast<bool>(extr), c.extr);
        EXPECT_EQ(static_cast<bool>(pack), c.pack);
    }
}

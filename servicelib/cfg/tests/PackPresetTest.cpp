/*
 * Checks how a preset of mailing settings is read from JSON, written back and compared. Two
 * helpers form the round trip used in most tests: text goes in, a preset is built, and its sorted
 * JSON text comes out, so results can be compared as strings. Whole presets come first, then the
 * parts with rules of their own, such as process modes, attachments and letterheads. Malformed
 * input and the two kinds of equality close the file.
 */
#include "servicelib/cfg/PackPreset.h"
#include "servicelib/cfg/tests/CfgTestUtil.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

using Cfg::LetterheadInf;
using Cfg::PackPreset;

namespace {

// Exceptions from the constructor pass through, which the EXPECT_THROW checks rely on. With no
// extra keys the name is read from "name"; with a non-empty list it is read from "pack_preset".
PackPreset preset(const std::string& json, const PackPreset::ExtraKeys& extra = {})
{
    return PackPreset(cfgtest::obj(json).asObject(), extra);
}

// The flag selects the form in which the name is written under "pack_preset" instead of "name".
std::string written(const PackPreset& p, bool packPresetForm = false)
{
    return cfgtest::text(p.serialize(packPresetForm));
}

// The output is both compared as text and read again. The text shows what is dropped or left out
// as a default, and the second reading shows that the shorter form still yields an equal preset.
TEST(PackPresetJson, RoundTrips)
{
    struct Case {
        const char* in;
        const char* out; // the written form, keys sorted
    };
    const Case cases[] = {
        {R"({"name":"A"})", R"({"name":"A"})"},
        // Every known member with a value other than its default.
        {R"({"name":"B","title":"T","colour_model":2,"duplex":true,"orientation":1,"department":"D","no_group":true,)"
         R"("process_mode":9,"process_mode_client":17,"profile":"P","priority_delivery":true,)"
         R"("confirmation_email":true,"customer_email":"e@x","lock_pack_ui":true,"last_used":1700000000,)"
         R"("delay":{"mins":[600]},"attachments":["a1"],"letterheads":["l1"]})",
         R"({"attachments":["a1"],"colour_model":2,"confirmation_email":true,"customer_email":"e@x",)"
         R"("delay":{"mins":[600]},"department":"D","duplex":true,"last_used":1700000000,"letterheads":["l1"],)"
         R"("lock_pack_ui":true,"name":"B","no_group":true,"orientation":1,"priority_delivery":true,)"
         R"("process_mode":9,"process_mode_client":17,"profile":"P","title":"T"})"},
        // Unknown members are kept; known ones the preset does not use are dropped.
        {R"({"name":"C","purchase_order":"PO1","account":"acc","_id":"x","cost_centre":{"n":1}})",
         R"({"cost_centre":{"n":1},"name":"C"})"},
        // Known keys match exactly: another letter case is an additional field.
        {R"({"name":"D","tItle":1})", R"({"name":"D","tItle":1})"},
        // A default schedule and lenient keys of another type write nothing.
        {R"({"name":"E","delay":{},"title":5,"duplex":"yes","colour_model":"2"})", R"({"name":"E"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const PackPreset p = preset(c.in);
        EXPECT_EQ(written(p), c.out);
        const PackPreset again = preset(written(p));
        EXPECT_EQ(again, p);
        // Compared on its own, so that a lost time is caught whether or not == looks at it. Only
        // row B, with 1700000000, has a time to lose.
        EXPECT_EQ(again.lastUsedAt(), p.lastUsedAt());
    }
}

// Additional fields are added after the known members, so on a clash they win in the written JSON,
// while the accessor of the known member keeps its own value.
TEST(PackPresetJson, AdditionalFieldsAreWrittenLast)
{
    PackPreset p = preset(R"({"name":"A","title":"own"})");
    EXPECT_TRUE(p.jAdditional().isEmpty());
    // Reading never creates this clash, because a known key does not land among the additional
    // fields, as the check above shows. It takes direct access to the object.
    p.jObjAdditional()["title"] = "from additional";
    p.jObjAdditional()["x"] = 1;
    EXPECT_EQ(written(p), R"({"name":"A","title":"from additional","x":1})");
    EXPECT_EQ(p.title(), "own");

    // The lock is a known member with a setter. Were it also kept as an additional field, the old
    // true would be written last and the setter's false would have no effect on the output.
    PackPreset locked = preset(R"({"name":"L","lock_pack_ui":true})");
    EXPECT_TRUE(locked.lockPackUI());
    EXPECT_TRUE(locked.jAdditional().isEmpty());
    locked.setLockPackUI(false);
    EXPECT_EQ(written(locked), R"({"name":"L"})");
}

TEST(PackPresetJson, NameFormsAndEraseMe)
{
    // The mark cuts the normal form down to the name and the mark itself, so the title is lost
    // there. The other form ignores the mark and writes the settings.
    const PackPreset erase = preset(R"({"name":"A","title":"T","erase_me":true})");
    EXPECT_EQ(written(erase), R"({"erase_me":true,"name":"A"})");
    EXPECT_EQ(written(erase, true), R"({"pack_preset":"A","title":"T"})");

    // With extra keys the name comes from "pack_preset" and the extra keys are not additional.
    const PackPreset fromMailing = preset(R"({"pack_preset":"M","name":"N","doc":3,"y":true})", {"pack_preset", "doc"});
    // Both name keys are present and "pack_preset" wins. The N under "name" is not kept as an
    // additional field either, because that key is known.
    EXPECT_EQ(fromMailing.name(), "M");
    EXPECT_EQ(cfgtest::text(fromMailing.jAdditional()), R"({"y":true})");

    EXPECT_THROW(preset(R"({"title":"T"})"), json::Exc);
    EXPECT_THROW(preset(R"({"name":7})"), json::Exc);
    // Any non-empty list moves the lookup to "pack_preset", which is absent here, so the valid
    // "name" does not help.
    EXPECT_THROW(preset(R"({"name":"N"})", {"x"}), json::Exc);
}

// Unlike the lenient plain settings, a process mode outside the accepted values makes the whole
// preset fail. The two keys have different sets of accepted values: 16 is tested for the client
// key, 9 for the other.
TEST(PackPresetJson, ProcessModes)
{
    struct Case {
        const char* key;
        long long value;
        bool accepted;
    };
    // The range has to be checked on the full number. Cut to a byte, 256 would become 0, which is
    // accepted, and the bad input would go unnoticed.
    const Case cases[] = {
        {"process_mode", 3, true},         {"process_mode", 9, true},          {"process_mode", 0, true},
        {"process_mode", 1, true},         {"process_mode", 128, true},        {"process_mode", 10, false},
        {"process_mode", 4, false},        {"process_mode", 256, false},       {"process_mode", -1, false},
        {"process_mode_client", 16, true}, {"process_mode_client", 17, true},  {"process_mode_client", 19, true},
        {"process_mode_client", 0, true},  {"process_mode_client", 8, false},  {"process_mode_client", 300, false},
        {"process_mode_client", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + std::to_string(c.value));
        json::Object obj{{"name", "P"}, {c.key, json::Value(c.value)}};
        if (c.accepted) {
            const PackPreset p(obj, {});
            // The std::string makes this a comparison of contents; two plain char pointers would
            // compare addresses.
            EXPECT_EQ(c.key == std::string("process_mode") ? p.processMode() : p.processModeClient(),
                      static_cast<std::uint32_t>(c.value));
            continue;
        }
        // A bad mode is not reported as a JSON error but as a std::runtime_error with a fixed
        // text, the same for both keys. json::Exc is caught first so that it cannot be taken for
        // the expected one.
        try {
            PackPreset p(obj, {});
            ADD_FAILURE() << "accepted";
        } catch (const json::Exc&) {
            ADD_FAILURE() << "wrong exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Invalid value for process_mode!");
        }
    }

    struct AutoCase {
        long long mode;
        long long client;
        bool autoProcess;
    };
    // Either key can switch automatic processing on: 9 does it with client mode 0, and 17 or 19
    // does it next to a process mode of 3. Client mode 16 does not, so a client mode other than 0
    // is not enough.
    for (const AutoCase& c : {AutoCase{9, 0, true}, AutoCase{3, 17, true}, AutoCase{3, 19, true},
                              AutoCase{3, 16, false}, AutoCase{0, 0, false}}) {
        SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.client));
        const PackPreset p(json::Object{{"name", "P"}, {"process_mode", c.mode}, {"process_mode_client", c.client}},
                           {});
        EXPECT_EQ(p.autoProcess(), c.autoProcess);
    }
}

// Attachments and letterheads share one rule: if only the id is left to write, a bare string is
// written, otherwise an object. Readers of the output must accept both forms.
TEST(PackPresetJson, AttachmentAndLetterheadForms)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // For a3, the letter flag and the two names are dropped, while the unknown "pages" is kept.
    // The position 0 in a4 is written, so "set to 0" and "not set" are different states.
    const Case attachments[] = {
        {R"("a1")", R"("a1")"},
        {R"({"id":"a2"})", R"("a2")"},
        {R"({"id":"a3","preferred_pos":2,"is_letter":true,"doc_name":"d","pdf_file_name":"f","pages":4})",
         R"({"id":"a3","pages":4,"preferred_pos":2})"},
        {R"({"id":"a4","preferred_pos":0})", R"({"id":"a4","preferred_pos":0})"},
    };
    for (const Case& c : attachments) {
        SCOPED_TRACE(c.in);
        const PackPreset p = preset(std::string(R"({"name":"P","attachments":[)") + c.in + "]}");
        ASSERT_EQ(p.attachments().size(), 1u);
        EXPECT_EQ(cfgtest::text(p.attachments()[0].serialize()), c.out);
        EXPECT_EQ(PackPreset::Attachment(p.attachments()[0].serialize()), p.attachments()[0]);
    }
    const PackPreset::Attachment plain(json::Value("a1"));
    // As 0 is a legal position, code has to ask this method instead of testing the position for
    // zero.
    EXPECT_FALSE(plain.preferredPosIsSet());

    // Dropping the two file names leaves l2 with nothing but its id, so it shrinks to a string.
    // The unknown "layer" of l4 is kept.
    const Case letterheads[] = {
        {R"("l1")", R"("l1")"},
        {R"({"id":"l2","file_name":"x.pdf","pdf_file_name":"y.pdf"})", R"("l2")"},
        {R"({"id":"l3","which_attachments":["a1","a2"]})", R"({"id":"l3","which_attachments":["a1","a2"]})"},
        {R"({"id":"l4","skip_letters":true,"skip_attachments":true,"repeat_last_page":true,)"
         R"("apply_first_grouped_only":true,"on_top":true,"layer":"x"})",
         R"({"apply_first_grouped_only":true,"id":"l4","layer":"x","on_top":true,"repeat_last_page":true,)"
         R"("skip_attachments":true,"skip_letters":true})"},
    };
    for (const Case& c : letterheads) {
        SCOPED_TRACE(c.in);
        const PackPreset p = preset(std::string(R"({"name":"P","letterheads":[)") + c.in + "]}");
        ASSERT_EQ(p.letterheads().size(), 1u);
        EXPECT_EQ(cfgtest::text(p.letterheads()[0].serialize()), c.out);
        EXPECT_EQ(LetterheadInf(p.letterheads()[0].serialize()), p.letterheads()[0]);
    }
    EXPECT_TRUE(LetterheadInf().empty());
    // The last argument is on_top; the four false flags before it leave no trace in the output.
    EXPECT_EQ(cfgtest::text(LetterheadInf("l", false, false, false, false, true).serialize()),
              R"({"id":"l","on_top":true})");
}

// Nested parts are strict where plain settings are lenient: "colour_model":"2" is ignored on
// reading, but "preferred_pos":"1" throws. One bad element is enough, as with the 2 in ["a",2],
// and an attachment object without an id fails as well.
TEST(PackPresetJson, WrongShapesThrowJsonErrors)
{
    for (const char* bad : {
             R"({"name":"P","delay":[]})",
             R"({"name":"P","delay":{"mins":["x"]}})",
             R"({"name":"P","attachments":{}})",
             R"({"name":"P","attachments":[1]})",
             R"({"name":"P","attachments":[null]})",
             R"({"name":"P","attachments":[{"preferred_pos":1}]})",
             R"({"name":"P","attachments":[{"id":"a","preferred_pos":"1"}]})",
             R"({"name":"P","letterheads":"l"})",
             R"({"name":"P","letterheads":[true]})",
             R"({"name":"P","letterheads":[{"id":5}]})",
             R"({"name":"P","letterheads":[{"id":"l","which_attachments":"a"}]})",
             R"({"name":"P","letterheads":[{"id":"l","which_attachments":["a",2]}]})",
         }) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(preset(bad), json::Exc);
    }
}

// compareSettings leaves out the name, while == includes it, so a renamed copy has the same
// settings but is not equal.
TEST(PackPresetCompare, SettingsIgnoreNameAndLastUsed)
{
    const PackPreset base = preset(R"({"name":"A","title":"T","attachments":[{"id":"a","x":1}],"letterheads":["l"]})");
    PackPreset renamed = base;
    renamed.setName("B");
    EXPECT_TRUE(renamed.compareSettings(base));
    EXPECT_NE(renamed, base);

    PackPreset used = base;
    used.resetLastUsed();
    EXPECT_EQ(used, base);

    // Each of these differs in one setting.
    for (const char* other : {
             R"({"name":"A","title":"T","attachments":[{"id":"a","x":2}],"letterheads":["l"]})",
             R"({"name":"A","title":"T","attachments":[{"id":"a","x":1,"preferred_pos":1}],"letterheads":["l"]})",
             R"({"name":"A","title":"T","attachments":[{"id":"a","x":1}],"letterheads":["l","m"]})",
             R"({"name":"A","title":"T","attachments":[{"id":"a","x":1}],"letterheads":[{"id":"l","on_top":true}]})",
             R"({"name":"A","title":"U","attachments":[{"id":"a","x":1}],"letterheads":["l"]})",
             R"({"name":"A","title":"T","attachments":[{"id":"a","x":1}],"letterheads":["l"],"z":0})",
             R"({"name":"A","title":"T","attachments":[{"id":"a","x":1}],"letterheads":["l"],"delay":{"count":1}})",
             R"({"name":"A","title":"T","attachments":[{"id":"a","x":1}],"letterheads":["l"],"erase_me":true})",
         }) {
        SCOPED_TRACE(other);
        // The rows keep the name A, so only the changed setting can cause the difference. An
        // unknown member of an attachment counts, x being 2 instead of 1, and so do an additional
        // field of the preset itself and the erase mark.
        EXPECT_FALSE(preset(other).compareSettings(base));
    }
    // A letterhead's additional members are not part of its equality.
    EXPECT_EQ(LetterheadInf(cfgtest::obj(R"({"id":"l","k":1})")), LetterheadInf(json::Value("l")));
}

} // namespace

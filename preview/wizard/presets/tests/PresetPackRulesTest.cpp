// The mailing preset editor's rules without widgets: the switches, the processing chain,
// the additional options as text and back, and OK's refusals and stores.
#include "preview/wizard/presets/PresetPackRules.h"
#include "servicelib/cfg/ShowCtrls.h"
#include "shared/foundation/JsonStream.h"

#include <QProcess>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

namespace {

using Rules = PresetPackRules;
using Box = Rules::Box;
using P = Rules::Processing;
using json::Object;

// Process mode 3 is the mode that OK stores while DelaySubmit is off, so a test of the delayed
// state has to set 9 itself.
Cfg::PackPreset named(const char* name)
{
    Cfg::PackPreset preset;
    preset.setName(name);
    preset.setProcessMode(3);
    return preset;
}

// Own presets "Post A" (kept) and "Old" (to be erased).
Rules::NameTaken ownNames()
{
    // The comparison is exact and case-sensitive. "Old" gets the answer no, just like a name that
    // was never used, so the rules see an erased preset's name as free.
    return [](const std::string& name) { return name == "Post A"; };
}

// The cases tie switch bits to control ids. With no switches object at all, the list must at least
// contain the processing group.
TEST(PresetPackRules, SwitchesHideTheirControls)
{
    const std::vector<int> every = Rules::hiddenControls(nullptr);
    Cfg::ShowCtrls all;
    // Setting these 17 bits is enough to empty the hidden list, which makes this set the neutral
    // starting point for the cases below.
    for (int bit : {53, 54, 55, 56, 57, 58, 60, 61, 62, 63, 64, 67, 68, 69, 70, 71, 72})
        all.set(static_cast<std::size_t>(bit));
    EXPECT_TRUE(Rules::hiddenControls(&all).empty());
    EXPECT_NE(std::find(every.begin(), every.end(), Rules::ID_PROCESSING), every.end());

    struct Case {
        std::vector<int> cleared;
        std::vector<int> hidden;
    };
    const Case cases[] = {
        {{53}, {Rules::ID_EMAIL_LABEL, Rules::ID_EMAIL}},
        {{54}, {Rules::ID_COLOUR_LABEL, Rules::ID_COLOUR}},
        {{57}, {Rules::ID_DEP_LABEL, Rules::ID_DEP_LIST, Rules::ID_DEP_EDIT}},
        {{67}, {Rules::ID_DELAY_GROUP, Rules::ID_DELAY_SUBMIT, Rules::ID_DELAY_OPTIONS}},
        // The group goes only when all four processing switches are clear.
        {{62, 63, 64}, {Rules::ID_NO_POPUP, Rules::ID_SILENT_EXTRACT, Rules::ID_SILENT_SEND}},
        {{62, 63, 64, 67},
         {Rules::ID_NO_POPUP, Rules::ID_SILENT_EXTRACT, Rules::ID_SILENT_SEND, Rules::ID_DELAY_GROUP,
          Rules::ID_DELAY_SUBMIT, Rules::ID_DELAY_OPTIONS, Rules::ID_PROCESSING}},
        {{72}, {Rules::ID_JSON_LABEL, Rules::ID_JSON}},
    };
    for (const Case& c : cases) {
        // Each case starts again from the full set, so the hidden ids can come only from the bits
        // it clears.
        Cfg::ShowCtrls switches = all;
        for (int bit : c.cleared)
            switches.set(static_cast<std::size_t>(bit), false);
        std::vector<int> hidden = Rules::hiddenControls(&switches);
        std::vector<int> expected = c.hidden;
        // Both lists are sorted because the order in which the rules return the ids is not part of
        // what is tested.
        std::sort(hidden.begin(), hidden.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(hidden, expected) << c.cleared.front();
    }
}

// The four flags form a ladder in the order NoPopup, SilentExtract, SilentSend, DelaySubmit.
// Ticking one ticks those before it, and clearing one clears those after it. SilentSend ticked
// from none gives {true, true, true, false}; SilentExtract cleared from all gives {true, false,
// false, false}.
TEST(PresetPackRules, ProcessingChain)
{
    struct Case {
        P before;
        Box box;
        bool checked;
        P after;
    };
    const P none{}, all{true, true, true, true};
    const Case cases[] = {
        {none, Box::DelaySubmit, true, all},
        {none, Box::SilentSend, true, {true, true, true, false}},
        {none, Box::SilentExtract, true, {true, true, false, false}},
        {all, Box::NoPopup, false, none},
        {all, Box::SilentExtract, false, {true, false, false, false}},
        {all, Box::SilentSend, false, {true, true, false, false}},
        {all, Box::DelaySubmit, false, {true, true, true, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Rules::chain(c.before, c.box, c.checked), c.after) << static_cast<int>(c.box) << c.checked;
}

TEST(PresetPackRules, OpeningCloneColourAndProcessing)
{
    Cfg::PackPreset preset = named("Post A");
    preset.setColourMode(static_cast<Cfg::PackColorModel>(12));
    preset.setProcessMode(9);
    EXPECT_EQ(Rules(preset, false, {}).opening().name, QStringLiteral("Post A"));
    const Rules clone(preset, true, {});
    // A clone opens without a name, and OK refuses an empty one, so the user has to type a name
    // before the copy can be stored.
    EXPECT_TRUE(clone.opening().name.isEmpty());
    EXPECT_EQ(clone.opening().colour, -1);
    // Mode 9 alone opens with the four flags set; no client value was given to the preset at this
    // point.
    EXPECT_EQ(clone.opening().processing, (P{true, true, true, true}));
    preset.setProcessMode(3);
    // In mode 3 the flags come from the client value: 17 is 16 + 1, which gives NoPopup and
    // SilentExtract.
    preset.setProcessModeClient(17);
    EXPECT_EQ(Rules(preset, false, {}).opening().processing, (P{true, true, false, false}));
}

// The client value grows along the ladder: 16 for NoPopup, 17 with SilentExtract, 19 with
// SilentSend. DelaySubmit adds nothing to it and shows in the process mode instead, which goes
// from 3 to 9.
TEST(PresetPackRules, OkStoresProcessingColourAndDepartment)
{
    struct Case {
        P processing;
        std::uint32_t client;
        std::uint32_t mode;
    };
    const Case cases[] = {
        {{}, 0, 3},
        {{true, false, false, false}, 16, 3},
        {{true, true, false, false}, 17, 3},
        {{true, true, true, false}, 19, 3},
        {{true, true, true, true}, 19, 9},
    };
    for (const Case& c : cases) {
        Cfg::PackPreset preset = named("Post A");
        // Colour and department start with real values so that their reset to -1 and to the empty
        // string by OK can be seen.
        preset.setColourMode(static_cast<Cfg::PackColorModel>(12));
        preset.setDepartment("Sales");
        Rules rules(preset, false, ownNames());
        Rules::Form form = rules.opening();
        form.processing = c.processing;
        // A refusal converts to true, so false here means that OK accepted the form. The assertion
        // stops the test before it looks at a preset that was not stored.
        ASSERT_FALSE(rules.apply(form, std::string()));
        EXPECT_EQ(rules.preset().processModeClient(), c.client);
        EXPECT_EQ(rules.preset().processMode(), c.mode);
        EXPECT_EQ(static_cast<int>(rules.preset().colorModel()), -1);
        EXPECT_EQ(rules.preset().department(), "");
    }
}

// The reserved name is refused in either case, "global" as well as "GLOBAL", and a name of blanks
// counts as empty.
TEST(PresetPackRules, NamesOnOk)
{
    struct Case {
        const char* name;
        const char* refusal; // "" accepted
    };
    const Case cases[] = {
        {"GLOBAL", "The name \"GLOBAL\" is reserved. Please choose different name."},
        {"global", "The name \"GLOBAL\" is reserved. Please choose different name."},
        {"Post A", "Mailing preset with this name already exists. Please choose different name."},
        {"", "Please enter valid name"},
        {"  ", "Please enter valid name"},
        {"Inherited", ""}, // not an own preset: the check answers no
        {"Old", ""},       // an own preset marked to be erased: the same
        {"Mine", ""},      // unchanged
    };
    for (const Case& c : cases) {
        Cfg::PackPreset preset = named("Mine");
        preset.resetLastUsed();
        Rules rules(preset, false, ownNames());
        Rules::Form form = rules.opening();
        form.name = QString::fromUtf8(c.name);
        EXPECT_EQ(rules.apply(form, {}).text.toStdString(), c.refusal) << c.name;
        if (!*c.refusal) {
            EXPECT_EQ(rules.preset().name(), c.name);
            // The last-used time has to be nonzero after OK when the preset keeps the name "Mine",
            // and zero when it was renamed to "Inherited" or "Old".
            EXPECT_EQ(rules.preset().lastUsedAt() != 0, std::string(c.name) == "Mine") << c.name;
        }
    }
}

// Empty text, white space and an empty object are accepted and stored as an empty value. Refused
// are text that is no JSON, a top-level array, and an object with a key that belongs to the
// preset's own settings, wherever that key stands and even if its value is an empty object.
TEST(PresetPackRules, AdditionalOptionsText)
{
    struct Case {
        const char* text;
        const char* refusalStart; // "" accepted
        bool storedNull;
    };
    const Case cases[] = {
        {"", "", true},
        {"  \r\n", "", true},
        {"{}", "", true},
        {"{\r\n    \"x\": 1\r\n}", "", false},
        {"not json", "Invalid JSON format for the additional options.\n", false},
        {"[1, 2]", "Invalid JSON format for the additional options.\n", false},
        {"{\"name\": \"X\"}", "Invalid JSON format for the additional options.\n\"name\" is a mailing preset setting",
         false},
        {"{\"a\": 1, \"erase_me\": true}",
         "Invalid JSON format for the additional options.\n\"erase_me\" is a mailing preset setting", false},
        {"{\"delay\": {}}", "Invalid JSON format for the additional options.\n\"delay\" is a mailing preset setting",
         false},
    };
    for (const Case& c : cases) {
        Cfg::PackPreset preset = named("Mine");
        // The preset starts with an option so that the empty cases prove that old options are
        // removed, not just left unset.
        preset.setAdditional(json::Value(Object{{"keep", 1}}));
        Rules rules(preset, false, {});
        Rules::Form form = rules.opening();
        form.json = QString::fromUtf8(c.text);
        const Rules::Refusal refusal = rules.apply(form, {});
        if (*c.refusalStart) {
            // Only the beginning is compared, which leaves the wording after it free to change.
            EXPECT_TRUE(refusal.text.startsWith(QString::fromUtf8(c.refusalStart))) << c.text << refusal.text.toStdString();
        } else {
            EXPECT_TRUE(refusal.text.isEmpty()) << c.text << refusal.text.toStdString();
            EXPECT_EQ(rules.preset().jAdditional().isEmpty(), c.storedNull) << c.text;
        }
    }
}

// What Python's json module reads from the text, written back in a canonical form.
std::string pythonCanonical(const QString& text)
{
    QProcess python;
    python.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"), QStringLiteral("import json,sys; d=json.loads(sys.stdin.buffer.read()); "
                                                       "print(json.dumps(d, sort_keys=True, ensure_ascii=False))")});
    if (!python.waitForStarted(30000))
        return "python3 did not start";
    python.write(text.toUtf8());
    // Python reads its input up to the end, so without closing the channel it would keep waiting
    // until the timeout below.
    python.closeWriteChannel();
    if (!python.waitForFinished(30000))
        return "python3 did not finish";
    return python.readAllStandardOutput().trimmed().toStdString();
}

// An independent parser checks that the shown text is valid JSON, and that OK on an untouched form
// stores the same data.
TEST(PresetPackRules, ShownOptionsReadBackByPython)
{
    json::Array list;
    list.push_back(json::Value(1LL));
    list.push_back(json::Value(2LL));
    const json::Value options(Object{{"tray", "A4 \xC3\x9C"}, {"copies", 2}, {"nested", Object{{"list", list}}}});
    const QString shown = Rules::additionalText(options);
    EXPECT_TRUE(shown.contains(QStringLiteral("\r\n    \"")));
    // The pattern finds a line feed that follows anything but a carriage return, so a single bare
    // line end in the shown text fails the test.
    EXPECT_FALSE(shown.contains(QRegularExpression(QStringLiteral("[^\r]\n"))));
    EXPECT_EQ(pythonCanonical(shown),
              "{\"copies\": 2, \"nested\": {\"list\": [1, 2]}, \"tray\": \"A4 \xC3\x9C\"}");

    Cfg::PackPreset preset = named("Mine");
    // The deep copy gives the preset a tree of its own, separate from the options that the
    // expected text came from.
    preset.setAdditional(options.deepCopy());
    Rules rules(preset, false, {});
    ASSERT_FALSE(rules.apply(rules.opening(), {}));
    std::ostringstream stored;
    stored << json::setOStreamIdent(4) << rules.preset().jAdditional().asObject();
    // The carriage returns belong to the shown text; the stored value, written out again, must
    // have none.
    EXPECT_EQ(stored.str().find('\r'), std::string::npos);
    // Both texts go through Python because their line ends differ while their data must not.
    EXPECT_EQ(pythonCanonical(QString::fromStdString(stored.str())), pythonCanonical(shown));
}

} // namespace

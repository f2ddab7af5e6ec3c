// The document preset editor's rules without widgets: what a preset, a clone and an
// attachments preset open with, the zone rows, the cross-zone check and OK's refusals
// and stores.
#include "preview/wizard/presets/PresetExtrRules.h"
#include "servicelib/cfg/ExtractField.h"
#include "servicelib/cfg/PackPreset.h"
#include "servicelib/cfg/ShowCtrls.h"

#include <gtest/gtest.h>

namespace {

using Rules = PresetExtrRules;
using Size = Rules::LetterSize;
using json::Object;

// Exercises the document preset editor's logic directly, with no widgets: a Rules object is built
// from a preset, opening() gives the form to show, and apply() takes the edited form back and
// either returns a refusal or stores it in the preset. Zone changes go to the Rules object
// straight away and not through the form. Most expectations start from invoices(), whose names,
// priorities and letter size the tables of cases rely on.
Cfg::ExtractField field(const char* name, int priority = 0)
{
    return Cfg::ExtractField(Object{{"name", name}, {"priority", priority}, {"value_extract", "(?<VAL>.+)"}});
}

// Two zones (a box and a point), letters of 3 pages, an automatic preset's date.
Cfg::ExtractPreset invoices()
{
    Cfg::ExtractPreset preset;
    preset.setName("Invoices");
    preset.setDescription("Monthly invoices");
    preset.setRegex("INV-\\d+");
    preset.setPackPreset("Post A");
    preset.setSkipFirstPage(true);
    preset.setUseFieldsOnly(true);
    Cfg::ExtractZone address("Address", {field("postal", 1), field("ref")});
    address.setLocation({1000, 2000, 9000, 6000});
    preset.zones().push_back(address);
    preset.zones().push_back(Cfg::ExtractZone("Footer", {field("page")}));
    // Makes the form open with fixed letters, so the refusal cases can spoil the page count
    // without choosing the letter size first.
    preset.zones().setFixedLetterSize(3);
    preset.resetLastUsed();
    return preset;
}

// Gives a form that OK will take. A clone opens with an empty name, so one is filled in; a form
// that already has a name is returned as it opened.
Rules::Form accepted(const Rules& rules)
{
    Rules::Form form = rules.opening();
    if (form.name.isEmpty())
        form.name = QStringLiteral("Copy");
    return form;
}

TEST(PresetExtrRules, OpeningAndClone)
{
    const Cfg::ExtractPreset preset = invoices();
    const Rules edit(preset, false, {QStringLiteral("Post A")});
    EXPECT_EQ(edit.opening().name, QStringLiteral("Invoices"));
    EXPECT_EQ(edit.opening().description, QStringLiteral("Monthly invoices"));
    EXPECT_EQ(edit.opening().letterSize, Size::Fixed);
    EXPECT_EQ(edit.opening().pages, QStringLiteral("3"));

    // A clone drops the name and description, which the user is expected to give anew, and keeps
    // the match expression, mailing preset, check boxes, letter size and zones.
    const Rules clone(preset, true, {});
    EXPECT_TRUE(clone.opening().name.isEmpty());
    EXPECT_TRUE(clone.opening().description.isEmpty());
    EXPECT_EQ(clone.opening().match, QStringLiteral("INV-\\d+"));
    EXPECT_EQ(clone.opening().mailingPreset, QStringLiteral("Post A"));
    EXPECT_TRUE(clone.opening().skipFirstPage && clone.opening().addressOnly && !clone.opening().mixedTemplates);
    EXPECT_EQ(clone.opening().letterSize, Size::Fixed);
    EXPECT_EQ(clone.zones(), preset.zones());

    Cfg::ExtractPreset variable = preset;
    // The stored number encodes the letter size: negative means variable, 0 means single and a
    // positive number is the fixed page count. For a variable size the page field is still filled,
    // with "1", so that choosing fixed later starts from a valid count.
    variable.zones().setFixedLetterSize(-1);
    EXPECT_EQ(Rules(variable, false, {}).opening().letterSize, Size::Variable);
    EXPECT_EQ(Rules(variable, false, {}).opening().pages, QStringLiteral("1"));
    variable.zones().setFixedLetterSize(0);
    EXPECT_EQ(Rules(variable, false, {}).opening().letterSize, Size::Single);
}

TEST(PresetExtrRules, ZoneRowsAndAttachmentPresets)
{
    Rules rules(invoices(), false, {});
    const std::vector<Rules::ZoneRow> rows = rules.zoneRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].name, QStringLiteral("Address"));
    EXPECT_EQ(rows[0].location, QStringLiteral("box"));
    EXPECT_TRUE(rows[0].fieldNames.startsWith(QStringLiteral("postal;ref;"))) << rows[0].fieldNames.toStdString();
    EXPECT_EQ(rows[1].location, QStringLiteral("point"));

    Cfg::ExtractPreset attachments = invoices();
    attachments.setType(Cfg::EXTRACT_PRESET_ATTACHMENT);
    Rules forAttachments(attachments, false, {});
    // The zones are there but held back for an attachments preset. After addZone below, the list
    // has the two from invoices() and the new one, three in all.
    EXPECT_TRUE(forAttachments.zoneRows().empty());
    // Any zone change shows them all.
    forAttachments.addZone(Cfg::ExtractZone("Extra", {field("x")}));
    EXPECT_EQ(forAttachments.zoneRows().size(), 3u);
}

TEST(PresetExtrRules, CrossZoneCheckLeavesTheZoneBeingEdited)
{
    const Rules rules(invoices(), false, {});
    const QString conflict = QStringLiteral("Conficting field already exists in zone\"Address\". Please check name and "
                                            "priority values.");
    struct Case {
        Cfg::ExtractField candidate;
        const char* editedZone;
        QString answer;
    };
    // Address holds "postal" with priority 1 and "ref" with 0, and Footer holds "page" with 0. So
    // "other" with priority 1 meets postal's 1 and is refused, while "other" with 0 passes
    // although ref has 0 too.
    const Case cases[] = {
        {field("ref"), "Footer", conflict},       // same name in another zone
        {field("other", 1), "Footer", conflict},  // same positive priority
        {field("other", 0), "Footer", QString()}, // priority 0 never clashes
        {field("ref"), "Address", QString()},     // the zone itself is left out
        {field("page"), "Address", QStringLiteral("Conficting field already exists in zone\"Footer\". Please check "
                                                  "name and priority values.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rules.checkFieldConflict(c.candidate, c.editedZone), c.answer) << c.editedZone;
}

TEST(PresetExtrRules, OkRefusalsLeaveThePreset)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; each one spoils
        // a single aspect of a form that would otherwise be accepted.
        void (*edit)(Rules::Form&);
        const char* caption;
        const char* text;
    };
    // The page limits are tested just outside both ends, 0 and 1999. "3x" gets a different
    // message, as it is no number at all. The reserved name is matched in any letter case.
    const Case cases[] = {
        {"0 pages", [](Rules::Form& f) { f.pages = "0"; }, "", "Please enter an integer between 1 and 1998."},
        {"1999 pages", [](Rules::Form& f) { f.pages = "1999"; }, "", "Please enter an integer between 1 and 1998."},
        {"no number", [](Rules::Form& f) { f.pages = "3x"; }, "", "Please enter an integer."},
        {"GLOBAL", [](Rules::Form& f) { f.name = "GLOBAL"; }, "",
         "The name \"GLOBAL\" is reserved. Please choose different name."},
        {"global", [](Rules::Form& f) { f.name = "global"; }, "",
         "The name \"GLOBAL\" is reserved. Please choose different name."},
        {"Global", [](Rules::Form& f) { f.name = "Global"; }, "",
         "The name \"GLOBAL\" is reserved. Please choose different name."},
        {"no name and match", [](Rules::Form& f) { f.name.clear(), f.match.clear(); }, "Document preset",
         "Please enter name and/or match expression."},
    };
    for (const Case& c : cases) {
        const Cfg::ExtractPreset preset = invoices();
        Rules rules(preset, false, {});
        Rules::Form form = rules.opening();
        // A valid change goes along with the bad one in each case, so a partial store before the
        // refusal would show up in the comparison below.
        form.mailingPreset = QStringLiteral("Post B");
        c.edit(form);
        const Rules::Refusal refusal = rules.apply(form);
        EXPECT_EQ(refusal.caption.toStdString(), c.caption) << c.what;
        EXPECT_EQ(refusal.text.toStdString(), c.text) << c.what;
        EXPECT_EQ(rules.preset(), preset) << c.what;
        // The date is compared on its own, in addition to the presets' equality, so that a refused
        // OK is also seen to leave the automatic date alone.
        EXPECT_EQ(rules.preset().lastUsedAt(), preset.lastUsedAt()) << c.what;
    }

    Rules badMatch(invoices(), false, {});
    Rules::Form form = badMatch.opening();
    // The group is never closed, which makes the expression invalid.
    form.match = QStringLiteral("INV-(\\d+");
    const Rules::Refusal refusal = badMatch.apply(form);
    EXPECT_EQ(refusal.caption, Rules::CAPTION);
    EXPECT_TRUE(refusal.text.startsWith(QStringLiteral("Please enter valid match expression.\n")));
    // Some detail must follow the fixed first line. Its wording is left open, so the test does not
    // depend on how the regular expression engine phrases its errors.
    EXPECT_GT(refusal.text.size(), QStringLiteral("Please enter valid match expression.\n").size());

    Rules lastZone(invoices(), false, {});
    // Removed from the back, because taking out zone 0 first would move Footer to index 0 and
    // leave index 1 out of range.
    lastZone.removeZone(1);
    lastZone.removeZone(0);
    EXPECT_EQ(lastZone.apply(lastZone.opening()).text,
              QStringLiteral("No extraction zones specified. Please add extraction zone."));
}

TEST(PresetExtrRules, OkStoresLetterSizeAndMailingPreset)
{
    struct Case {
        Size size;
        const char* pages;
        std::int64_t stored;
    };
    // The page text counts for fixed letters and nowhere else: "0" with variable and "1999" with
    // single are both outside 1 to 1998, yet they are accepted and stored as -1 and 0. Blanks
    // around a number, as in " 1 ", are ignored.
    const Case cases[] = {
        {Size::Fixed, "1998", 1998},
        {Size::Fixed, " 1 ", 1},
        {Size::Variable, "0", -1},
        {Size::Single, "1999", 0},
    };
    for (const Case& c : cases) {
        Rules rules(invoices(), false, {});
        Rules::Form form = rules.opening();
        form.letterSize = c.size;
        form.pages = QString::fromLatin1(c.pages);
        // A Refusal converts to true when OK was refused, so false here means the form was stored.
        // The checks that follow make no sense otherwise, hence ASSERT.
        ASSERT_FALSE(rules.apply(form)) << c.pages;
        EXPECT_EQ(rules.preset().zones().fixedLetterSize(), c.stored) << c.pages;
        // The same mailing preset keeps the automatic date.
        EXPECT_TRUE(rules.preset().lastUsedIsSet());
    }

    Rules rules(invoices(), true, {});
    Rules::Form form = accepted(rules);
    form.mailingPreset = QStringLiteral("Post B");
    form.mixedTemplates = true;
    form.skipFirstPage = false;
    form.description = QStringLiteral("Copied");
    ASSERT_FALSE(rules.apply(form));
    EXPECT_EQ(rules.preset().packPresetName(), "Post B");
    // Unlike the loop above, where the mailing preset stayed "Post A" and the date survived, this
    // clone now names "Post B" and has no automatic date.
    EXPECT_FALSE(rules.preset().lastUsedIsSet());
    EXPECT_EQ(rules.preset().name(), "Copy");
    EXPECT_EQ(rules.preset().description(), "Copied");
    // The form's mixedTemplates is stored in the preset under this other name.
    EXPECT_TRUE(rules.preset().skipImagesAndFontNames());
    EXPECT_FALSE(rules.preset().skipFirstPage());
}

TEST(PresetExtrRules, OfferedNamesLeaveErasedPresets)
{
    std::vector<Cfg::PackPreset> presets(3);
    presets[0].setName("Post A");
    presets[1].setName("Gone");
    presets[1].setEraseMe(true);
    // These two bytes are the UTF-8 form of Ü. The expected QString below contains the letter
    // itself, so the name must be decoded as UTF-8 and not byte by byte.
    presets[2].setName("Post \xC3\x9C");
    EXPECT_EQ(Rules::offeredNames(presets), (QStringList{QStringLiteral("Post A"), QStringLiteral("Post Ü")}));
}

TEST(PresetExtrRules, AutogenDate)
{
    // Zero stands for a preset without an automatic date.
    EXPECT_EQ(Rules::autogenDateText(0), QStringLiteral("never"));
    EXPECT_FALSE(Rules::autogenDateText(1700000000).isEmpty());
    // The exact text is not compared, so the test does not depend on the date format or the time
    // zone of the machine.
    EXPECT_NE(Rules::autogenDateText(1700000000), QStringLiteral("Invalid DateTime"));
    // The largest 64-bit value lies beyond what can be shown as a date. It must give this fixed
    // text instead of a wrapped-around date.
    EXPECT_EQ(Rules::autogenDateText(std::numeric_limits<std::int64_t>::max()), QStringLiteral("Invalid DateTime"));
}

} // namespace

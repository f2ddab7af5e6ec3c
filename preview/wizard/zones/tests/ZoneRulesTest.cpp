// The rules of the zone editor and of the zones list: location tabs, the commit of OK,
// the switches' parts, the field list and the field conflict checks across zones.
#include "preview/qtmfc/DialogResult.h"
#include "preview/wizard/zones/ExtractionZoneRules.h"
#include "preview/wizard/zones/ExtractionZonesRules.h"
#include "preview/wizard/zones/FieldTemplates.h"
#include "preview/wizard/zones/tests/ZonesTestSupport.h"
#include "servicelib/cfg/ShowCtrls.h"

namespace {

using R = ExtractionZoneRules;
using json::Object;

// Sets the given bits and leaves the others clear; an empty list gives switches that hide every
// optional part.
Cfg::ShowCtrls switches(std::initializer_list<std::size_t> bits)
{
    Cfg::ShowCtrls s;
    for (std::size_t bit : bits)
        s.set(bit);
    return s;
}

// The rules take the switches by address. At namespace scope this object outlives each rules
// object that is built on it.
const Cfg::ShowCtrls ALL = switches({45, 46, 47, 48, 50});

Cfg::ExtractZone zoneOf(const char* name, std::vector<Cfg::ExtractField> fields)
{
    return Cfg::ExtractZone(name, std::move(fields));
}

Cfg::ExtractField named(const char* name, int priority = 0)
{
    return zonetest::field(Object{{"name", name}, {"priority", priority}, {"value_extract", "(?<VAL>.+)"}});
}

// A zone that commit accepts as it stands, so a refusal in a test comes from the one value that
// the test changed.
Cfg::ExtractZone boxZone()
{
    Cfg::ExtractZone zone = zoneOf("Address", {named("postal", 1)});
    zone.setLocation({1000, 2000, 9000, 6000});
    return zone;
}

class ZoneRules : public zonetest::WithPrompts {};

TEST_F(ZoneRules, LocationOpensOnItsTab)
{
    // With neither a point nor a rectangle stored, the point tab opens on the default position and
    // the sides it does not use are 0. The two flags passed here are the opener context and the
    // sole zone, in that order.
    R empty(zoneOf("Z", {named("a")}), {}, false, false, &ALL);
    EXPECT_EQ(empty.values().tab, R::POINT_TAB);
    EXPECT_EQ(empty.values().top, 6200u);
    EXPECT_EQ(empty.values().left, 4500u);
    EXPECT_EQ(empty.values().right, 0u);
    EXPECT_EQ(empty.values().bottom, 0u);
    EXPECT_FALSE(empty.boxControlsShown());

    R box(boxZone(), {}, false, false, &ALL);
    EXPECT_EQ(box.values().tab, R::BOX_TAB);
    EXPECT_EQ(box.values().left, 1000u);
    EXPECT_EQ(box.values().top, 2000u);
    EXPECT_EQ(box.values().right, 9000u);
    EXPECT_EQ(box.values().bottom, 6000u);
    EXPECT_TRUE(box.boxControlsShown());
}

TEST_F(ZoneRules, CommitWritesTheChosenTabOnly)
{
    // "Point" on a zone with a rectangle: the model keeps the point alone, so the next
    // opening shows "Point".
    R point(boxZone(), {}, false, false, &ALL);
    point.values().tab = R::POINT_TAB;
    point.values().left = 300;
    point.values().top = 400;
    ASSERT_TRUE(point.commit(*prompts, nullptr).ok);
    EXPECT_EQ(point.zone().mostProbablePoint(), Cfg::Point(300, 400));
    EXPECT_FALSE(point.zone().hasLocation());
    // Loads the committed zone into new rules, as the next opening of the editor would. With the
    // rectangle gone there is nothing left that would select the box tab.
    EXPECT_EQ(R(point.zone(), {}, false, false, &ALL).values().tab, R::POINT_TAB);

    Cfg::ExtractZone pointed = zoneOf("P", {named("a")});
    pointed.setMostProbablePoint({700, 800});
    R box(pointed, {}, false, false, &ALL);
    // Only the right and bottom sides are entered. Left and top were loaded from the point, 700
    // and 800, and become the corner of the rectangle; the point itself stays in the zone beside
    // it.
    box.values().tab = R::BOX_TAB;
    box.values().right = 9999;
    box.values().bottom = 8888;
    ASSERT_TRUE(box.commit(*prompts, nullptr).ok);
    EXPECT_EQ(box.zone().location(), Cfg::Rect(700, 800, 9999, 8888));
    EXPECT_EQ(box.zone().mostProbablePoint(), Cfg::Point(700, 800));

    // Without the location controls both stay as loaded, whatever the hidden edits hold.
    R hidden(boxZone(), {}, false, false, nullptr);
    // Null switches count as none set. With no tab open commit has no location to write, so the 1
    // put into left below must not reach the zone.
    EXPECT_EQ(hidden.values().tab, R::NO_TAB);
    hidden.values().left = 1;
    ASSERT_TRUE(hidden.commit(*prompts, nullptr).ok);
    EXPECT_EQ(hidden.zone().location(), boxZone().location());
    EXPECT_TRUE(prompts->shown().empty());
}

TEST_F(ZoneRules, CommitRefusesWithItsBoxes)
{
    struct Case {
        const char* what;
        std::function<void(R::Values&)> edit;
        bool noFields;
        int focus;
        const char* box;
    };
    // Each edit breaks one rule of a valid zone. Equal sides are refused as well as crossed ones:
    // the third row makes left 9000 like right, and the fourth makes top 6001 against a bottom of
    // 6000. A zone without fields sends the focus to the Add button, since no edit is at fault.
    const Case cases[] = {
        {"empty name", [](R::Values& v) { v.name.clear(); }, false, R::ID_NAME, "Please enter a zone name."},
        {"no fields", [](R::Values&) {}, true, R::ID_ADD,
         "Extraction zone with no extraction fields is invalid.\r\nPlease add extraction fields."},
        {"left equal to right", [](R::Values& v) { v.left = v.right; }, false, R::ID_LEFT,
         "Incorrect coordinates. Left should be smaller than right."},
        {"top below bottom", [](R::Values& v) { v.top = v.bottom + 1; }, false, R::ID_TOP,
         "Extraction rectange coordinates are incorrect.\r\nTop should be smaller than bottom."},
    };
    for (const Case& c : cases) {
        prompts = vltest::ScriptedPrompts::install();
        // Kept beside the rules, which work on their own copy, for the comparison at the end: a
        // refused commit must leave that copy as it was loaded.
        Cfg::ExtractZone zone = boxZone();
        if (c.noFields)
            zone.fields().clear();
        R rules(zone, {}, false, false, &ALL);
        // Applied after construction, because the constructor loads the values from the zone.
        c.edit(rules.values());
        const R::Outcome outcome = rules.commit(*prompts, nullptr);
        EXPECT_FALSE(outcome.ok) << c.what;
        EXPECT_EQ(outcome.focus, c.focus) << c.what;
        EXPECT_EQ(texts(), QStringList{QString::fromUtf8(c.box)}) << c.what;
        EXPECT_EQ(captions(), QStringList{R::CAPTION}) << c.what;
        EXPECT_EQ(rules.zone(), zone) << c.what;
    }
    // On "Point" the sides are no rectangle and are not compared.
    R point(boxZone(), {}, false, false, &ALL);
    point.values().tab = R::POINT_TAB;
    // The box tab would refuse this pair. Here right is left over from the hidden edits and must
    // not block the commit.
    point.values().left = 999999;
    point.values().right = 0;
    EXPECT_TRUE(point.commit(*prompts, nullptr).ok);
}

TEST_F(ZoneRules, CombineAndCutAreWrittenOnlyWhenChosen)
{
    Cfg::ExtractZone zone = boxZone();
    zone.setCombineBlocks(Cfg::COMBINE_BLOCKS_AND_EXPAND);
    zone.setRestrictToLocation(Cfg::RESTRICT_ZONE_ALL_EXTERNAL_TEXT);
    // Leaves out bit 47, so the list has no entry for the expanding mode that the zone already
    // uses.
    const Cfg::ShowCtrls noExpand = switches({45, 46, 48, 50});
    R rules(zone, {}, false, false, &noExpand);
    EXPECT_EQ(rules.shown().combineItems.size(), 2);
    // The list shows a substitute for the mode it cannot offer. An OK without a choice by the user
    // must not store that substitute, which is why commit writes the mode only when combineChanged
    // is set; the zone keeps its expanding mode.
    EXPECT_EQ(rules.values().combine, Cfg::COMBINE_BLOCKS_IGNORE_BLANK_LINES);
    ASSERT_TRUE(rules.commit(*prompts, nullptr).ok);
    EXPECT_EQ(rules.zone().combineBlocks(), Cfg::COMBINE_BLOCKS_AND_EXPAND);
    rules.values().combine = 0;
    // A new index alone is not enough. The flag marks it as chosen, and then index 0 is written as
    // no combining; cut works the same way with its own flag.
    rules.values().combineChanged = true;
    rules.values().cut = 1;
    rules.values().cutChanged = true;
    ASSERT_TRUE(rules.commit(*prompts, nullptr).ok);
    EXPECT_EQ(rules.zone().combineBlocks(), Cfg::COMBINE_BLOCKS_NONE);
    EXPECT_EQ(rules.zone().restrictToLocation(), Cfg::RESTRICT_ZONE_EXTERNAL_FRAGMENTS);
}

TEST_F(ZoneRules, SwitchesChooseTheShownParts)
{
    struct Case {
        Cfg::ShowCtrls switches;
        bool soleZone;
        bool openerContext;
        bool location, combine, combineEnabled, cut, fields;
        int combineItems;
    };
    // Bit 47 alone decides between two and three combine entries, even where the list itself is
    // hidden. A sole zone shows the list but disables it, unless the rules have an opener context.
    // In the last row bit 50 brings the fields, and bit 49 adds none of the parts checked here.
    const Case cases[] = {
        {ALL, false, false, true, true, true, true, true, 3},
        {switches({}), false, false, false, false, false, false, false, 2},
        {switches({45}), false, false, true, false, false, false, false, 2},
        {switches({46}), false, false, false, true, true, false, false, 2},
        {switches({46, 47}), true, false, false, true, false, false, false, 3},
        {switches({46, 47}), true, true, false, true, true, false, false, 3},
        {switches({48}), false, false, false, false, false, true, false, 2},
        {switches({49, 50}), false, false, false, false, false, false, true, 2},
    };
    for (const Case& c : cases) {
        R rules(boxZone(), {}, c.openerContext, c.soleZone, &c.switches);
        const R::Shown& s = rules.shown();
        // Names the row in a failure message by its switches and flags, as the rows have no
        // titles.
        const std::string what = c.switches.serialize()[0].dump() + (c.soleZone ? " sole" : "") +
                                 (c.openerContext ? " from a preset" : "");
        EXPECT_EQ(s.location, c.location) << what;
        EXPECT_EQ(s.combine, c.combine) << what;
        EXPECT_EQ(s.combineEnabled, c.combineEnabled) << what;
        EXPECT_EQ(s.cut, c.cut) << what;
        EXPECT_EQ(s.fields, c.fields) << what;
        EXPECT_EQ(s.combineItems.size(), c.combineItems) << what;
    }
}

TEST_F(ZoneRules, FieldListRowsButtonsAndMoves)
{
    Cfg::ExtractField pages = zonetest::field(Object{{"name", "pagecount"}, {"mark", 2}, {"value_extract", "x"}});
    // A mark without a name of its own: the list must still show the row, with "error" in the mark
    // column.
    Cfg::ExtractField odd = zonetest::field(Object{{"name", "odd"}, {"mark", 7}});
    R rules(zoneOf("Z", {named("postal", 3), pages, odd}), {}, false, false, &ALL);
    EXPECT_EQ(R::columnTitles(), (QStringList{"Name", "Priority", "Must Exist", "Extraction Expression", "Mark",
                                              "Send To Server"}));
    const std::vector<QStringList> rows = rules.fieldRows();
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], (QStringList{"postal", "3", "no", "(?<VAL>.+)", "none", "no"}));
    // "Must Exist" reads yes although the JSON does not set it; the letter pages mark brings it
    // along.
    EXPECT_EQ(rows[1], (QStringList{"pagecount", "0", "yes", "x", "Letter Pages", "no"}));
    EXPECT_EQ(rows[2][4], QStringLiteral("error"));

    // Puts the four states in the order edit, remove, up, down, so that each expectation below is
    // one line.
    auto buttons = [&] {
        const R::Buttons b = rules.buttons();
        return std::vector<bool>{b.edit, b.remove, b.up, b.down};
    };
    EXPECT_EQ(buttons(), (std::vector<bool>{false, false, false, false}));
    rules.select(0);
    EXPECT_EQ(buttons(), (std::vector<bool>{true, true, false, true}));
    // The selection moves with the field. The order goes from postal, pagecount, odd to pagecount,
    // postal, odd, with row 1 selected.
    rules.moveDown();
    EXPECT_EQ(rules.selected(), std::optional<std::size_t>(1));
    EXPECT_EQ(rules.zone().fields()[1].name(), "postal");
    rules.select(2);
    EXPECT_EQ(buttons(), (std::vector<bool>{true, true, true, false}));
    // Swaps odd with postal, which gives pagecount, odd, postal.
    rules.moveUp();
    EXPECT_EQ(rules.zone().fields()[1].name(), "odd");
    rules.deleteSelected();
    // Works without a new select, so a row is still selected after the first deletion. Three
    // fields become one.
    rules.deleteSelected();
    ASSERT_EQ(rules.zone().fields().size(), 1u);
    rules.select(0);
    // The last field cannot be deleted.
    EXPECT_EQ(buttons(), (std::vector<bool>{true, false, false, false}));
}

TEST_F(ZoneRules, FieldEditorsGetTheConflictChecksAndCanCancel)
{
    std::vector<std::string> outerAsked;
    // Plays the list of zones: it notes the zone name that it is asked about and objects to a
    // single field name.
    auto outer = [&](const Cfg::ExtractField& candidate, const std::string& zoneName) {
        outerAsked.push_back(zoneName);
        return candidate.name() == "elsewhere" ? QStringLiteral("outer") : QString();
    };
    R rules(zoneOf("Mine", {named("postal", 1), named("ref")}), outer, false, false, &ALL);
    rules.values().name = QStringLiteral("Renamed"); // the outer check still names the zone as opened

    // The second argument names the field being edited, or is empty for a new one. The first two
    // candidates clash inside the zone, by name and then by priority 1. The third is the edited
    // field itself and is passed over.
    EXPECT_EQ(rules.checkFieldConflict(named("ref"), ""), R::CONFLICT_IN_ZONE);
    EXPECT_EQ(rules.checkFieldConflict(named("other", 1), ""), R::CONFLICT_IN_ZONE);
    EXPECT_EQ(rules.checkFieldConflict(named("ref"), "ref"), QString());
    EXPECT_EQ(rules.checkFieldConflict(named("elsewhere"), ""), QStringLiteral("outer"));
    // Two entries for four checks: the outer check is asked only when the zone itself has no
    // objection, so the first two candidates never got that far.
    EXPECT_EQ(outerAsked, (std::vector<std::string>{"Mine", "Mine"}));

    bool askedNew = true;
    rules.select(1);
    rules.editSelected([&](const Cfg::ExtractField& f, bool isNew, FieldConflictCheck check) {
        askedNew = isNew;
        EXPECT_EQ(f.name(), "ref");
        // The check handed to the editor covers the zone's other fields, so renaming "ref" to
        // "postal" would be refused.
        EXPECT_EQ(check(named("postal"), "ref"), R::CONFLICT_IN_ZONE);
        auto edited = std::make_unique<Cfg::ExtractField>(f);
        edited->setName("reference");
        return edited;
    });
    EXPECT_FALSE(askedNew);
    EXPECT_EQ(rules.zone().fields()[1].name(), "reference");

    // A null pointer is how an editor reports Cancel; the field or the list then stays as it was.
    auto cancel = [](const Cfg::ExtractField&, bool, FieldConflictCheck) { return std::unique_ptr<Cfg::ExtractField>(); };
    rules.editSelected(cancel);
    rules.add([] { return std::optional<int>(FieldTemplates::EMAIL); }, cancel);
    // Without a template there is no field to edit, so the editor must not be called at all.
    rules.add([] { return std::optional<int>(); }, [](const Cfg::ExtractField& f, bool, FieldConflictCheck) {
        ADD_FAILURE() << "no template chosen";
        return std::make_unique<Cfg::ExtractField>(f);
    });
    EXPECT_EQ(rules.zone().fields().size(), 2u);
    rules.add([] { return std::optional<int>(FieldTemplates::EMAIL); },
              [&](const Cfg::ExtractField& f, bool isNew, FieldConflictCheck) {
                  askedNew = isNew;
                  return std::make_unique<Cfg::ExtractField>(f);
              });
    EXPECT_TRUE(askedNew);
    ASSERT_EQ(rules.zone().fields().size(), 3u);
    // The template's field is appended unchanged when the editor returns it as it came.
    EXPECT_EQ(rules.zone().fields()[2], Cfg::ExtractField::DefEmail());
}

class ZonesList : public zonetest::WithPrompts {};

TEST_F(ZonesList, AddEditAndRemove)
{
    // Both zones are called "A": the list accepts equal names, and editing below has to go by the
    // row and not by the name.
    ExtractionZonesRules rules(Cfg::ExtractZones{zoneOf("A", {named("a")}), zoneOf("A", {named("b")})});
    rules.fillList();
    EXPECT_EQ(rules.selected(), std::optional<std::size_t>(0));

    std::vector<bool> sole;
    std::vector<std::string> proposed;
    // An editor that agrees to everything and records the proposed name and whether the zone was
    // announced as the only one.
    auto accept = [&](const Cfg::ExtractZone& zone, FieldConflictCheck, bool soleZone) {
        sole.push_back(soleZone);
        proposed.push_back(zone.name());
        return std::optional<Cfg::ExtractZone>(zone);
    };
    rules.add(accept);
    // The number is one more than the count of zones, so two zones lead to 3 and the empty list at
    // the end of this test to 1.
    EXPECT_EQ(proposed.back(), "ExtractionZone3");
    EXPECT_EQ(rules.names(), (QStringList{"A", "A", "ExtractionZone3"}));
    // An empty optional stands for Cancel, and the proposed zone is dropped.
    rules.add([](const Cfg::ExtractZone&, FieldConflictCheck, bool) { return std::optional<Cfg::ExtractZone>(); });
    EXPECT_EQ(rules.zones().size(), 3u);

    rules.select(1);
    rules.editSelected([&](const Cfg::ExtractZone& zone, FieldConflictCheck, bool soleZone) {
        sole.push_back(soleZone);
        Cfg::ExtractZone edited = zone;
        edited.setName("B");
        return std::optional<Cfg::ExtractZone>(edited);
    });
    EXPECT_EQ(rules.names(), (QStringList{"A", "B", "ExtractionZone3"}));
    EXPECT_EQ(sole, (std::vector<bool>{false, false}));

    // Each removal takes one queued answer. No keeps all three zones, and the same row is still
    // selected for the second attempt, which is answered with Yes.
    prompts->answerNext(qtmfc::IDNO);
    rules.select(2);
    rules.removeSelected(*prompts, nullptr);
    EXPECT_EQ(rules.zones().size(), 3u);
    prompts->answerNext(qtmfc::IDYES);
    rules.removeSelected(*prompts, nullptr);
    EXPECT_EQ(rules.names(), (QStringList{"A", "B"}));
    // The selection past the end goes back to the first row.
    EXPECT_EQ(rules.selected(), std::optional<std::size_t>(0));
    EXPECT_EQ(texts(), QStringList(2, QStringLiteral("You are removing a zone with name ExtractionZone3.\r\n\tAre you sure?")));
    EXPECT_EQ(captions().front(), QStringLiteral("Confirm extraction zone removal"));

    prompts->answerNext(qtmfc::IDYES);
    rules.removeSelected(*prompts, nullptr);
    ASSERT_EQ(rules.zones().size(), 1u);
    // No answer is queued this time: the last zone is refused with a message before any question
    // is asked.
    rules.removeSelected(*prompts, nullptr);
    EXPECT_EQ(rules.zones().size(), 1u);
    EXPECT_EQ(texts().back(), QStringLiteral("You can not remove the last extraction zone!"));
    EXPECT_EQ(captions().back(), QStringLiteral("Extraction Zone Removal Error"));

    rules.select(0);
    rules.editSelected(accept);
    // True for editing the only zone and, further down, for adding to an empty list; it was false
    // while other zones existed.
    EXPECT_TRUE(sole.back());
    ExtractionZonesRules none{Cfg::ExtractZones{}};
    none.fillList();
    EXPECT_FALSE(none.selected());
    none.add(accept);
    EXPECT_TRUE(sole.back());
    EXPECT_EQ(proposed.back(), "ExtractionZone1");
}

TEST_F(ZonesList, FieldConflictsAcrossZones)
{
    // Two zones share the name "Body", and "sms" has a negative priority; both matter for the
    // cases below.
    ExtractionZonesRules rules(Cfg::ExtractZones{zoneOf("Address", {named("postal", 1), named("sms", -1)}),
                                                 zoneOf("Body", {named("ref"), named("total")}),
                                                 zoneOf("Body", {named("notes")})});
    const QString inAddress =
        QStringLiteral("Conficting field already exists in zone\"Address\". Please check name and priority values.");
    struct Case {
        Cfg::ExtractField candidate;
        const char* editedZone;
        QString expected;
    };
    // A candidate clashes with another zone's field by name, or by an equal positive priority:
    // "street" is refused with 1 and accepted with 2. An equal -1 is no clash, although "sms" has
    // it. The edited zone is left out, so "postal" may be kept in "Address".
    const Case cases[] = {
        {named("postal"), "Body", inAddress},
        {named("street", 1), "Body", inAddress},
        {named("street", 2), "Body", QString()},
        {named("other", -1), "Body", QString()},
        {named("other", 0), "Body", QString()},
        {named("postal", 1), "Address", QString()},
        // Both zones named "Body" are skipped when one of them is edited.
        {named("notes"), "Body", QString()},
        {named("notes"), "Address",
         QStringLiteral("Conficting field already exists in zone\"Body\". Please check name and priority values.")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rules.checkFieldConflict(c.candidate, c.editedZone), c.expected)
            << c.candidate.name() << " in " << c.editedZone;
}

TEST(FieldTemplates, EachChoiceBuildsItsField)
{
    struct Case {
        int choice;
        const char* name;
        int priority;
        int mark;
        bool obligatory;
        int ignoreOnGroup;
        bool sendToServer;
    };
    // The postal, e-mail, fax and SMS choices carry the priorities 1 to 4, so their fields can
    // share a zone. The two letter marks are the obligatory ones, and neither they, the redaction
    // text nor the custom field go to the server.
    const Case cases[] = {
        {FieldTemplates::POSTAL, "postal", 1, 0, false, 0, true},
        {FieldTemplates::EMAIL, "email", 2, 0, false, 0, true},
        {FieldTemplates::FAX, "fax", 3, 0, false, 0, true},
        {FieldTemplates::SMS, "sms", 4, 0, false, 0, true},
        {FieldTemplates::NOTIFICATION_ADDRESS, "sms", -1, 0, false, 0, true},
        {FieldTemplates::REFERENCE, "reference", 0, 0, false, 0, true},
        {FieldTemplates::LETTER_START_MARK, "lettermark", 0, 1, true, 0, false},
        {FieldTemplates::LETTER_PAGES_MARK, "pagecount", 0, 2, true, 1, false},
        {FieldTemplates::REDACT_TEXT, "redacttext", 0, 0, false, 4, false},
        {FieldTemplates::CUSTOM, "", 0, 0, false, 0, false},
    };
    for (const Case& c : cases) {
        const Cfg::ExtractField f = FieldTemplates::makeField(c.choice);
        EXPECT_EQ(f.name(), c.name) << c.choice;
        EXPECT_EQ(f.priority(), c.priority) << c.choice;
        EXPECT_EQ(f.mark(), c.mark) << c.choice;
        EXPECT_EQ(f.mustHave(), c.obligatory) << c.choice;
        EXPECT_EQ(f.ignoreOnGroup(), c.ignoreOnGroup) << c.choice;
        EXPECT_EQ(f.sendToServer(), c.sendToServer) << c.choice;
    }
    EXPECT_EQ(FieldTemplates::makeField(FieldTemplates::LETTER_PAGES_MARK).validation().fieldValueType(),
              Cfg::FIELD_VALUE_INTEGER);
    EXPECT_EQ(FieldTemplates::makeField(FieldTemplates::NOTIFICATION_ADDRESS).validation().strRegex(), "\\S.*");
    // Both ends are checked: a choice outside the known ones throws instead of yielding some
    // default field.
    EXPECT_THROW(FieldTemplates::makeField(10), std::out_of_range);
    EXPECT_THROW(FieldTemplates::makeField(-1), std::out_of_range);

    // A notification address and an SMS field share their name: one zone holds one of them.
    R rules(zoneOf("Z", {FieldTemplates::makeField(FieldTemplates::SMS)}), {}, false, false, &ALL);
    // The priorities 4 and -1 differ, so this refusal rests on the name "sms" alone.
    EXPECT_EQ(rules.checkFieldConflict(FieldTemplates::makeField(FieldTemplates::NOTIFICATION_ADDRESS), ""),
              R::CONFLICT_IN_ZONE);
}

} // namespace

/*
 * Exercises one extracted field and the priority-ordered set of such fields: reading and writing
 * JSON, editing, display text, equality, sorting and merging when records are grouped. Most tests
 * are tables whose rows are built with the small helpers at the top or parsed from JSON text, and
 * SCOPED_TRACE names the row that fails. The single-field tests come first, and the set tests then
 * rest on the same rules for equality, grouping keys and merging. The tests that show dates switch
 * the whole process to Berlin time, which stays in force for tests run after them.
 */
#include "servicelib/cfg/ExtractedField.h"
#include "servicelib/cfg/tests/CfgTestUtil.h"
#include "servicelib/cfg/tests/ExtractTestUtil.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using Cfg::ExtractedField;
using Cfg::ExtractedFields;
using cfgtest::text;

namespace {

// Builds a field from its parts, bypassing the JSON reader, so a test can start from an exact
// state. The defaults give a valid field of priority 0 that is compared on grouping. All four
// flags are passed as false; a test that needs one set calls the constructor itself, as the sameAs
// table does.
ExtractedField value(const std::string& name, json::Value v, Cfg::IgnoreOnGroup group = Cfg::IGNORE_ON_GROUP_COMPARE,
                     ExtractedField::ValueType type = ExtractedField::VALID, int priority = 0)
{
    // The value is moved because it was taken by copy; the caller's table row stays intact and can
    // be used again for the failure trace.
    return ExtractedField(name, std::move(v), priority, false, group, false, false, false, type);
}

// The rows are well-formed JSON objects, so an exception expected from here comes from the field's
// own reading and not from the parser.
ExtractedField fromJson(const std::string& textObj) { return ExtractedField(json::strToObject(textObj)); }

} // namespace

// A row whose output is shorter than its input shows what was ignored or left at its default. Only
// the name is strict: if it is missing or not a string, reading throws, while other members of a
// wrong type count as absent.
TEST(ExtractedField, JsonReadsLenientlyAndWritesOnlyWhatDiffers)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // The type is cut to a signed byte: 255 becomes -1, and 258 = 256 + 2 becomes 2. An explicit
    // null value is written back although an absent one is not, so the two must stay distinct. In
    // the row with "2", "3" and 1, the strings are not converted to numbers and the 1 is not taken
    // for true.
    const Case cases[] = {
        {R"({"name":"a"})", R"({"name":"a"})"},
        {R"({"name":"a","type":255})", R"({"name":"a","type":-1})"},
        {R"({"name":"a","type":-1})", R"({"name":"a","type":-1})"},
        {R"({"name":"a","type":258})", R"({"name":"a","type":2})"}, // the low byte
        {R"({"name":"a","type":"2","priority":"3","edited":1})", R"({"name":"a"})"},
        {R"({"name":"a","value":null})", R"({"name":"a","value":null})"},
        {R"({"name":"a","type":1,"value":5,"priority":-2,"send_to_server":true,"ignore_on_group":6,)"
         R"("compare_ignore_case":true,"compare_ignore_extra_spaces":true,"edited":true,"can_clean":true,)"
         R"("orig_val":"x"})",
         R"({"can_clean":true,"compare_ignore_case":true,"compare_ignore_extra_spaces":true,"edited":true,)"
         R"("ignore_on_group":6,"name":"a","orig_val":"x","priority":-2,"send_to_server":true,"type":1,"value":5})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(text(fromJson(c.in).serialize()), c.out);
    }
    // The table only proves that the number survives; this ties -1 to the enumerator that editing
    // sets.
    EXPECT_EQ(fromJson(R"({"name":"a","type":-1})").valueType(), ExtractedField::NOT_VALIDATED);
    EXPECT_THROW(fromJson(R"({"value":"x"})"), json::Exc);
    EXPECT_THROW(fromJson(R"({"name":5})"), json::Exc);
}

// The steps act on one field and depend on their order: a refused edit, a forced one, two real
// ones, then the restore. The second argument of setEditedValue forces the edit even when the text
// does not change.
TEST(ExtractedField, EditingRemembersTheFirstTextAndRestoresIt)
{
    ExtractedField v = value("ref", json::Value("x"));
    // Without force, equal text is a no-op: the call returns false and neither the edited mark nor
    // the VALID type changes.
    EXPECT_FALSE(v.setEditedValue("x", false));
    EXPECT_FALSE(v.edited());
    EXPECT_EQ(v.valueType(), ExtractedField::VALID);

    // The same text with force counts as a full edit, so the original is stored and the field
    // loses its VALID type.
    EXPECT_TRUE(v.setEditedValue("x", true));
    EXPECT_TRUE(v.edited());
    EXPECT_EQ(v.originalStrValue(), "x");
    EXPECT_EQ(v.valueType(), ExtractedField::NOT_VALIDATED);

    // The original is stored at the first edit only. If each edit replaced it, the change from y
    // to z would store y, and the restore below would bring back the wrong text.
    EXPECT_TRUE(v.setEditedValue("y", false));
    EXPECT_FALSE(v.setEditedValue("y", false)); // same as the current text
    EXPECT_TRUE(v.setEditedValue("z", false));
    EXPECT_EQ(v.originalStrValue(), "x");

    // The restore brings back the text and clears the edited mark, but not the former VALID type.
    // A caller that needs a validated field has to validate again. The stored original also
    // remains, so its presence does not mean that the field is edited.
    v.restoreEditedValue();
    EXPECT_EQ(v.strVal(), "x");
    EXPECT_EQ(v.valueType(), ExtractedField::NOT_VALIDATED);
    EXPECT_FALSE(v.edited());
    EXPECT_EQ(v.originalStrValue(), "x");
}

// The raw value is the number 0, yet the original remembered is the text valueToStr would show for
// it: the epoch in Berlin winter time, one hour ahead of UTC.
TEST(ExtractedField, EditingADateStartsFromItsDisplayText)
{
    // Has to run before the edit, because the edit formats the date in the time zone of the
    // process.
    extracttest::useTestTimeZone();
    ExtractedField v = value("due", json::Value(0), Cfg::IGNORE_ON_GROUP_COMPARE, ExtractedField::VALID_DATE);
    EXPECT_TRUE(v.setEditedValue("2/1/1970", false));
    EXPECT_EQ(v.originalStrValue(), "1970/01/01 01:00:00");
    // The new text is kept as typed; it is neither parsed into seconds nor brought into the
    // display format.
    EXPECT_EQ(v.strVal(), "2/1/1970");
}

// The display text depends on the field's type and on the JSON kind together, so the same JSON
// value can give different texts: 42 shows as "42" in a VALID field and as nothing in an INVALID
// one.
TEST(ExtractedField, DisplayText)
{
    extracttest::useTestTimeZone();
    struct Case {
        ExtractedField::ValueType type;
        json::Value v;
        const char* expected;
    };
    // These dates count milliseconds, while a VALID_DATE field counts seconds. 86400999 is one day
    // and 999 ms; the fraction is dropped, which leaves 01:00:00 Berlin time on the second of
    // January.
    const json::Array dates{json::Object{{"$date", 0}}, json::Object{{"$date", 86400999}}};
    // 1720000000 is 09:46:40 UTC in July, when Berlin is two hours ahead, while the epoch rows are
    // one hour ahead; a fixed offset would fail one of them. Only the array of date objects is
    // turned into date texts, the other array is shown as plain JSON. A null value shows as empty
    // text, not as "null".
    const Case cases[] = {
        {ExtractedField::VALID_DATE, json::Value(0), "1970/01/01 01:00:00"},
        {ExtractedField::VALID_DATE, json::Value(1720000000), "2024/07/03 11:46:40"},
        {ExtractedField::VALID_DATE, json::Value(-5), ""}, // before the range
        {ExtractedField::VALID, dates, R"(["1970/01/01 01:00:00","1970/01/02 01:00:00"])"},
        {ExtractedField::VALID, json::Array{json::Value("a"), json::Value(1)}, R"(["a",1])"},
        {ExtractedField::VALID, json::Value("text"), "text"},
        {ExtractedField::VALID, json::Value(), ""},
        {ExtractedField::VALID, json::Value(42), "42"},
        {ExtractedField::VALID, json::Value(true), "true"},
        {ExtractedField::INVALID, json::Value("bad"), "bad"},
        {ExtractedField::INVALID, json::Value(42), ""},
        {ExtractedField::DELETED, json::Value("gone"), "gone"},
        {ExtractedField::NOT_VALIDATED, json::Value("new"), "new"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(value("f", c.v, Cfg::IGNORE_ON_GROUP_COMPARE, c.type).valueToStr(), c.expected);
    }
    // A date out of range gives empty text, but a date that is not a number at all throws, so code
    // that shows dates must be ready for both.
    EXPECT_THROW(value("f", json::Value("x"), Cfg::IGNORE_ON_GROUP_COMPARE, ExtractedField::VALID_DATE).valueToStr(),
                 json::Exc);
}

// A difference in case or spacing is forgiven only if both fields ask for it. In the second row
// only one side ignores case, so ANNA and anna differ although the spacing rule is shared.
TEST(ExtractedField, SameAsHonoursBothSidesComparisonSettings)
{
    struct Case {
        const char* a;
        bool aCase, aSpaces;
        const char* b;
        bool bCase, bSpaces;
        bool same;
    };
    // Ignoring extra spaces trims both ends and shrinks each inner run to one character. " a \t
    // b\n" loses its outer whitespace, and space, tab, space shrink to the tab, giving "a\tb". For
    // the same reason "a \t b" does not match "a b": its run ends up as a tab, not a space.
    const Case cases[] = {
        {"ANNA  LEE", true, true, "anna lee", true, true, true},
        {"ANNA  LEE", true, true, "anna lee", false, true, false},
        {"ANNA LEE", true, false, "anna lee", true, false, true},
        {"a  b", false, true, "a b", false, true, true},
        {"a  b", false, true, "a b", false, false, false},
        {" a \t b\n", false, true, "a\tb", false, true, true},   // a run keeps its last non-space
        {"a \n b", false, true, "a\nb", false, true, true},
        {"a \t b", false, true, "a b", false, true, false},
        {"abc", true, false, "abd", true, false, false},
        {"abc", true, false, "abcd", true, false, false},
        {"", false, true, " \t ", false, true, true},   // nothing left after the trim
        {"a b", false, true, "a b ", false, false, false},
        {"Ab\tC", true, true, "aB\tc ", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        // Name, priority, mode and type are the same on both sides, so only the text and the two
        // comparison flags can decide the result.
        const ExtractedField a("postal", json::Value(c.a), 1, true, Cfg::IGNORE_ON_GROUP_COMPARE, c.aCase, c.aSpaces,
                               false, ExtractedField::VALID);
        const ExtractedField b("postal", json::Value(c.b), 1, true, Cfg::IGNORE_ON_GROUP_COMPARE, c.bCase, c.bSpaces,
                               false, ExtractedField::VALID);
        EXPECT_EQ(a.sameAs(b), c.same);
        // The flags of both sides enter the result, so the swapped call must agree; otherwise
        // grouping would depend on the order of the records.
        EXPECT_EQ(b.sameAs(a), c.same);
        // Grouping looks for the same letters among those with the same key.
        ExtractedFields setA, setB;
        // The first argument is the priority under which the set files the field, and it matches
        // the priority the field itself holds.
        setA.emplace(1, a);
        setB.emplace(1, b);
        // Only this direction is a rule. Equal fields with different keys would never be compared
        // and so never grouped, whereas different fields may share a key because sameAs still
        // separates them. A change to the text rules in sameAs therefore has to be made in
        // groupingKey too.
        if (c.same) {
            EXPECT_EQ(setA.groupingKey(), setB.groupingKey());
        }
    }
}

TEST(ExtractedField, SameAsNeedsNameTypeAndJsonEquality)
{
    const ExtractedField base = value("n", json::Value(5));
    EXPECT_TRUE(base.sameAs(value("n", json::Value(5))));
    // The JSON kinds count, not just the numeric value: the integer 5 and the real 5.0 are
    // different.
    EXPECT_FALSE(base.sameAs(value("n", json::Value(5.0))));
    EXPECT_FALSE(base.sameAs(value("m", json::Value(5))));
    EXPECT_FALSE(base.sameAs(value("n", json::Value(5), Cfg::IGNORE_ON_GROUP_COMPARE, ExtractedField::INVALID)));
    const ExtractedField never = value("n", json::Value(5), Cfg::IGNORE_ON_GROUP_DISABLE_GROUPING);
    // With grouping disabled a field does not even match itself, so sameAs must not be treated as
    // reflexive.
    EXPECT_FALSE(never.sameAs(never));
}

// Sorting is more tolerant than grouping: strings and numbers, or reals and integers, may meet
// without an exception. Dates are the exception, as the last check shows.
TEST(ExtractedField, CmpSortByTypeAndJsonType)
{
    struct Case {
        ExtractedField a, b;
        int sign;
    };
    const auto date = [](long long t) {
        return value("d", json::Value(t), Cfg::IGNORE_ON_GROUP_COMPARE, ExtractedField::VALID_DATE);
    };
    // Two INVALID fields are ordered as text, so "10" comes before "9" because '1' is less than
    // '9'. The integers 2 and 10 in a VALID field are ordered by value.
    const Case cases[] = {
        {value("s", json::Value("ab")), value("s", json::Value("abc")), -1},
        {value("s", json::Value("b")), value("s", json::Value("abc")), 1},
        {value("s", json::Value("x")), value("s", json::Value(3)), 1}, // the other read leniently: ""
        {value("i", json::Value(2)), value("i", json::Value(10)), -1},
        {value("i", json::Value(2)), value("i", json::Value(2)), 0},
        {value("r", json::Value(2.5)), value("r", json::Value(2)), 1},
        {date(100), date(50), 1},
        {value("x", json::Value("10"), Cfg::IGNORE_ON_GROUP_COMPARE, ExtractedField::INVALID),
         value("x", json::Value("9"), Cfg::IGNORE_ON_GROUP_COMPARE, ExtractedField::INVALID), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.rawValue().dump() + " vs " + c.b.rawValue().dump());
        const int r = c.a.cmpSort(c.b);
        // Reduces the result to its sign, since only the sign is part of the contract: 5 gives 1 -
        // 0 = 1, and -3 gives 0 - 1 = -1.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
    // The left date is fine here; the bad value on the right is enough to throw. Sorting date
    // fields therefore needs values that were checked before.
    EXPECT_THROW(date(1).cmpSort(value("d", json::Value("x"), Cfg::IGNORE_ON_GROUP_COMPARE, ExtractedField::VALID_DATE)),
                 json::Exc);
}

// The mode decides what becomes of the values, but the marks afterwards are the same for all
// modes, even for those that leave the first value as it is.
TEST(ExtractedField, GroupingCombinesByMode)
{
    struct Case {
        Cfg::IgnoreOnGroup mode;
        std::vector<json::Value> values;
        const char* expected;
    };
    using V = json::Value;
    // Combining joins strings in order, adds numbers, and gives true for true with false. For
    // minimum and maximum, false ranks below true and a prefix below the longer string. The list
    // mode splices an incoming array into the result, so "a" with ["b","c"] gives a flat list of
    // three and not a nested one.
    const Case cases[] = {
        {Cfg::IGNORE_ON_GROUP_COMBINE, {V("ab"), V("cd")}, R"("abcd")"},
        {Cfg::IGNORE_ON_GROUP_COMBINE, {V(2), V(3)}, "5"},
        {Cfg::IGNORE_ON_GROUP_COMBINE, {V(1.5), V(2.25)}, "3.75"},
        {Cfg::IGNORE_ON_GROUP_COMBINE, {V(true), V(false)}, "true"},
        {Cfg::IGNORE_ON_GROUP_KEEP_MIN, {V("b"), V("ab")}, R"("ab")"},
        {Cfg::IGNORE_ON_GROUP_KEEP_MIN, {V("ab"), V("abc")}, R"("ab")"},
        {Cfg::IGNORE_ON_GROUP_KEEP_MIN, {V(7), V(3)}, "3"},
        {Cfg::IGNORE_ON_GROUP_KEEP_MIN, {V(true), V(false)}, "false"},
        {Cfg::IGNORE_ON_GROUP_KEEP_MAX, {V(7), V(3)}, "7"},
        {Cfg::IGNORE_ON_GROUP_KEEP_MAX, {V(0.5), V(-1.0)}, "0.5"},
        {Cfg::IGNORE_ON_GROUP_KEEP_MAX, {V(false), V(true)}, "true"},
        {Cfg::IGNORE_ON_GROUP_KEEP_FIRST, {V("a"), V("b"), V("c")}, R"("a")"},
        {Cfg::IGNORE_ON_GROUP_KEEP_LAST, {V("a"), V("b"), V("c")}, R"("c")"},
        {Cfg::IGNORE_ON_GROUP_KEEP_ALL_IN_LIST, {V("a"), V("b"), V("c")}, R"(["a","b","c"])"},
        {Cfg::IGNORE_ON_GROUP_KEEP_ALL_IN_LIST, {V("a"), json::Array{V("b"), V("c")}}, R"(["a","b","c"])"},
        {Cfg::IGNORE_ON_GROUP_COMPARE, {V("a"), V("b")}, R"("a")"},
        {Cfg::IGNORE_ON_GROUP_DISABLE_GROUPING, {V("a"), V("b")}, R"("a")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        // The first value is the accumulator and the rest are merged in order, so a third value
        // meets the result of the first two. This matters for the list mode, where the accumulator
        // is by then no longer a plain string.
        ExtractedField acc = value("f", c.values[0], c.mode);
        for (std::size_t i = 1; i < c.values.size(); ++i)
            acc.combineOnGroup(value("f", c.values[i], c.mode));
        EXPECT_EQ(text(acc.rawValue()), c.expected);
        // The marker takes the place of an original text, since a merged value has no single one.
        // Merging two valid values is not an edit and keeps the result valid.
        EXPECT_EQ(acc.originalStrValue(), ExtractedField::GROUPED_ORIG_VAL);
        EXPECT_FALSE(acc.edited());
        EXPECT_EQ(acc.valueType(), ExtractedField::VALID);
    }
}

// When a merge throws, the accumulator keeps its value but already carries the grouped marker. The
// marker alone therefore does not prove that a merge succeeded.
TEST(ExtractedField, GroupingFailuresStillMarkTheValueGrouped)
{
    using V = json::Value;
    struct Case {
        Cfg::IgnoreOnGroup mode;
        V a, b;
        const char* message; // empty: the wrapper's type error
    };
    // Adding 1 to this value would overflow a signed integer, which is undefined behaviour in C++,
    // so the merge has to detect it before it adds.
    const long long big = std::numeric_limits<long long>::max();
    // Kinds are not converted here: 1.5 with the integer 1 throws, although cmpSort accepts such a
    // pair. For null and for overflow the message names both operands.
    const Case cases[] = {
        {Cfg::IGNORE_ON_GROUP_COMBINE, V(1), V("x"), ""},
        {Cfg::IGNORE_ON_GROUP_KEEP_MIN, V(1), V("x"), ""},
        {Cfg::IGNORE_ON_GROUP_KEEP_MAX, V("x"), V(1.5), ""},
        {Cfg::IGNORE_ON_GROUP_COMBINE, V(1.5), V(1), ""}, // an integer is no real
        {Cfg::IGNORE_ON_GROUP_COMBINE, json::NULL_VALUE, json::NULL_VALUE,
         "Grouping fields failed (not primitive type), arg1 is null, arg2 is null"},
        {Cfg::IGNORE_ON_GROUP_COMBINE, V(big), V(1),
         "Grouping fields failed (integer overflow), arg1 is 9223372036854775807, arg2 is 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.a.dump() + " + " + c.b.dump());
        ExtractedField acc = value("f", c.a, c.mode);
        try {
            acc.combineOnGroup(value("f", c.b, c.mode));
            // Reached only when the merge returned normally. The try block is used instead of
            // EXPECT_THROW because the message has to be checked too.
            ADD_FAILURE() << "no exception";
        } catch (const json::Exc& e) {
            if (*c.message) {
                EXPECT_STREQ(e.what(), c.message);
            }
        }
        EXPECT_EQ(acc.originalStrValue(), ExtractedField::GROUPED_ORIG_VAL);
        EXPECT_EQ(text(acc.rawValue()), text(c.a));
    }
}

TEST(ExtractedField, GroupingWithDeletedOrInvalidValues)
{
    // A deleted accumulator takes the next value whole and comes out edited.
    ExtractedField acc = value("f", json::Value("old"), Cfg::IGNORE_ON_GROUP_COMBINE, ExtractedField::DELETED);
    // Differs from the accumulator in priority and mode, so the checks can tell copying from
    // merging: under the accumulator's own COMBINE mode the text would have been "oldnew".
    ExtractedField next("f", json::Value("new"), 3, true, Cfg::IGNORE_ON_GROUP_KEEP_LAST, false, false, true,
                        ExtractedField::VALID);
    acc.combineOnGroup(next);
    EXPECT_EQ(acc.strVal(), "new");
    EXPECT_EQ(acc.valueType(), ExtractedField::VALID);
    EXPECT_EQ(acc.priority(), 3);
    EXPECT_EQ(acc.ignoreType(), Cfg::IGNORE_ON_GROUP_KEEP_LAST);
    EXPECT_TRUE(acc.edited());
    EXPECT_EQ(acc.originalStrValue(), ExtractedField::GROUPED_ORIG_VAL);

    // A deleted next value changes nothing but the marks.
    ExtractedField keep = value("f", json::Value("a"), Cfg::IGNORE_ON_GROUP_COMBINE);
    keep.combineOnGroup(value("f", json::Value("b"), Cfg::IGNORE_ON_GROUP_COMBINE, ExtractedField::DELETED));
    EXPECT_EQ(keep.strVal(), "a");
    EXPECT_TRUE(keep.edited());

    // An invalid or unvalidated next value makes the result invalid, and still combines.
    for (auto type : {ExtractedField::INVALID, ExtractedField::NOT_VALIDATED}) {
        // Built anew for each type, because the merge leaves the field holding "ab" and marked
        // INVALID.
        ExtractedField sum = value("f", json::Value("a"), Cfg::IGNORE_ON_GROUP_COMBINE);
        sum.combineOnGroup(value("f", json::Value("b"), Cfg::IGNORE_ON_GROUP_COMBINE, type));
        EXPECT_EQ(sum.strVal(), "ab");
        // NOT_VALIDATED is not passed on as such; both types end as INVALID. Unlike a merge with a
        // deleted side, this one does not set the edited mark.
        EXPECT_EQ(sum.valueType(), ExtractedField::INVALID);
        EXPECT_FALSE(sum.edited());
    }
}

TEST(ExtractedFields, JsonKeepsPriorityOrderAndInsertionOrder)
{
    // Higher priorities come first, and a missing priority counts as 0. So p and q with 1 lead, c
    // and d with 0 follow, and n with -1 is last; equal priorities keep the order in which they
    // were read.
    const ExtractedFields set(json::strToArray(R"([{"name":"c"},{"name":"p","priority":1},)"
                                               R"({"name":"n","priority":-1},{"name":"d"},{"name":"q","priority":1}])"));
    std::string names;
    for (const auto& entry : set)
        names += entry.second.name();
    EXPECT_EQ(names, "pqcdn");
    EXPECT_EQ(text(set.serialize()), R"([{"name":"p","priority":1},{"name":"q","priority":1},{"name":"c"},)"
                                     R"({"name":"d"},{"name":"n","priority":-1}])");
    // One element that is not an object fails the whole set, even after a good one.
    EXPECT_THROW(ExtractedFields(json::strToArray(R"([{"name":"a"},5])")), json::Exc);
}

// Fields that combine on grouping do not take part in the comparison, neither by value nor by
// presence. All others must match in name, value and type, with none left over on either side.
TEST(ExtractedFields, SameAsSkipsCombiningValues)
{
    const auto set = [](const char* t) { return ExtractedFields(json::strToArray(t)); };
    struct Case {
        const char* a;
        const char* b;
        bool same;
    };
    // In the first row s is "x" on one side and "y" on the other, yet the sets match because s
    // combines. In the last, an empty set matches one that holds only a combining field. The row
    // with -1 compares two identical sets and expects false: one such field keeps its set from
    // matching.
    const Case cases[] = {
        {R"([{"name":"r","value":"1"},{"name":"s","value":"x","ignore_on_group":1}])",
         R"([{"name":"r","value":"1"},{"name":"s","value":"y","ignore_on_group":1}])", true},
        {R"([{"name":"r","value":"1"}])", R"([{"name":"r","value":"1"},{"name":"s","value":"x"}])", false},
        {R"([{"name":"r","value":"1"}])", R"([{"name":"r","value":"2"}])", false},
        {R"([{"name":"r","value":"1"}])", R"([{"name":"t","value":"1"}])", false},
        {R"([{"name":"r","value":"1"}])", R"([{"name":"r","value":"1","type":2}])", false},
        {R"([{"name":"r","value":"1","ignore_on_group":-1}])", R"([{"name":"r","value":"1","ignore_on_group":-1}])",
         false},
        {"[]", R"([{"name":"s","value":"x","ignore_on_group":4}])", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " / " + c.b);
        EXPECT_EQ(set(c.a).sameAs(set(c.b)), c.same);
        EXPECT_EQ(set(c.b).sameAs(set(c.a)), c.same);
        // For the first row this means that neither "x" nor "y" may enter the key, or two sets
        // that belong together would not find each other.
        if (c.same) {
            EXPECT_EQ(set(c.a).groupingKey(), set(c.b).groupingKey());
        }
    }
}

TEST(ExtractedFields, CombineOnGroupMergesOrAddsCombiningValues)
{
    ExtractedFields acc(json::strToArray(R"([{"name":"r","value":"1"},{"name":"n","value":2,"ignore_on_group":1}])"));
    const ExtractedFields next(json::strToArray(
        R"([{"name":"r","value":"9"},{"name":"n","value":3,"ignore_on_group":1},)"
        R"({"name":"e","value":"x","ignore_on_group":6,"priority":-1}])"));
    // The incoming r is "9" but the accumulator keeps "1": compared fields are not merged, and a
    // mismatch raises no error here. n becomes 2 + 3 = 5 with the grouped marker, while e is
    // missing in the accumulator and is added as it is, without the marker, at its place by
    // priority.
    acc.combineOnGroup(next);
    EXPECT_EQ(text(acc.serialize()),
              R"([{"name":"r","value":"1"},{"ignore_on_group":1,"name":"n","orig_val":"<INVALID(GROUPED)>","value":5},)"
              R"({"ignore_on_group":6,"name":"e","priority":-1,"value":"x"}])");

    // A failure leaves what was combined before it.
    ExtractedFields bad(json::strToArray(R"([{"name":"a","value":1,"ignore_on_group":1},)"
                                         R"({"name":"b","value":null,"ignore_on_group":1}])"));
    // A copy gives the merge a stable source instead of the set it is changing. Field a becomes 1
    // + 1 = 2, then b meets null with null and throws.
    const ExtractedFields again = bad;
    EXPECT_THROW(bad.combineOnGroup(again), json::Exc);
    // The first entry is a, as both priorities are equal and a was read first. The 2 shows that
    // nothing is rolled back, so after an exception the set is half merged.
    EXPECT_EQ(bad.begin()->second.intVal(), 2);
}

TEST(ExtractedFields, ProductionReadinessAndEdits)
{
    struct Case {
        const char* set;
        bool ready;
        const char* error;
    };
    // A field of type 2, 3 or -1 blocks the set and is named, even if the set is otherwise
    // complete, as in the second row. With acceptable types the set still needs more: the last two
    // rows show that priority 1 is not enough until send_to_server is set as well.
    const Case cases[] = {
        {"[]", false, "unchanged"},
        {R"([{"name":"postal","type":2,"priority":1,"send_to_server":true}])", false, R"(Field name: "postal")"},
        {R"([{"name":"a"},{"name":"b","type":-1}])", false, R"(Field name: "b")"},
        {R"([{"name":"a"},{"name":"b","type":3}])", false, R"(Field name: "b")"},
        {R"([{"name":"a"},{"name":"b","type":1}])", false, "unchanged"},
        {R"([{"name":"a"},{"name":"postal","priority":1}])", false, "unchanged"},
        {R"([{"name":"a"},{"name":"postal","priority":1,"send_to_server":true}])", true, "unchanged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.set);
        // Prefilled to reveal whether the call writes to it. A refusal for a missing field leaves
        // it alone, just as success does, so only the return value tells whether the set is ready.
        std::string error = "unchanged";
        EXPECT_EQ(ExtractedFields(json::strToArray(c.set)).isProductionReady(error), c.ready);
        EXPECT_EQ(error, c.error);
    }
    EXPECT_FALSE(ExtractedFields(json::strToArray(R"([{"name":"a"}])")).hasEdited());
    EXPECT_TRUE(ExtractedFields(json::strToArray(R"([{"name":"a"},{"name":"b","edited":true}])")).hasEdited());
    // Type 3 makes the set count as edited even without the edited member.
    EXPECT_TRUE(ExtractedFields(json::strToArray(R"([{"name":"a","type":3}])")).hasEdited());
}

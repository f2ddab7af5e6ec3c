/*
 * Tests ExtractField from its JSON form to the typed value. extractField() finds the VAL group in
 * a zone's text and returns an unvalidated value or the default, and validate() then checks that
 * value's text against value_match and the bounds and turns it into a number where the type asks
 * for one. Most tests are tables of JSON settings, input and expected result, built through
 * field(). The built-in fields are also run through ICU, so that two engines have to agree on
 * their expressions.
 */
#include "servicelib/cfg/ExtractField.h"
#include "servicelib/cfg/tests/CfgTestUtil.h"
#include "servicelib/cfg/tests/ExtractTestUtil.h"
#include "shared/foundation/tests/TestSupport.h"

#include <gtest/gtest.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <functional>
#include <limits>
#include <optional>
#include <string>

using Cfg::ExtractedField;
using Cfg::ExtractField;
using cfgtest::text;

namespace {

ExtractField field(const std::string& jsonText) { return ExtractField(json::strToObject(jsonText)); }

// The value a field extracts from text (nothing for a null result).
std::optional<std::string> extract(const ExtractField& f, std::string text,
                                   const ExtractField::WidthMeasurer& measurer = {})
{
    // extractField() may cut the match out of the string it gets, so this helper takes its text by
    // value and the caller's string stays whole.
    const auto v = f.extractField(text, measurer);
    if (!v)
        return std::nullopt;
    return v->strVal();
}

// The "VAL" group of the first match found by ICU's own engine with the same options
// (Perl syntax, "." across line feeds, "^" and "$" at every line).
std::optional<std::string> icuExtract(const std::string& pattern, const std::string& text)
{
    // ICU calls do nothing once status holds a failure, so one check after several calls is
    // enough.
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::RegexPattern> re(icu::RegexPattern::compile(
        icu::UnicodeString::fromUTF8(pattern), UREGEX_MULTILINE | UREGEX_DOTALL, status));
    if (U_FAILURE(status))
        throw std::runtime_error("ICU cannot compile " + pattern);
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(text);
    // The matcher refers to both the pattern and the input without copying them, so re and input
    // must outlive it.
    std::unique_ptr<icu::RegexMatcher> m(re->matcher(input, status));
    if (!m->find())
        return std::nullopt;
    // An expression without a VAL group sets status to a failure, and a group that took no part in
    // the match starts at -1; both count as nothing found.
    const int32_t group = re->groupNumberFromName(icu::UnicodeString::fromUTF8("VAL"), status);
    if (U_FAILURE(status) || m->start(group, status) < 0)
        return std::nullopt;
    std::string out;
    m->group(group, status).toUTF8String(out);
    return out;
}

// Lets a table use a null pointer for "nothing found"; a std::string must not be built from one.
std::optional<std::string> opt(const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; }

} // namespace

TEST(ExtractField, BuiltInFieldsAgreeWithASecondEngine)
{
    struct Case {
        const ExtractField& (*f)();
        const char* text;
        const char* expected; // null: nothing found
    };
    // The label has to open a line, in any letter case and with one or more colons, so "Your ref:"
    // and "Telefax:" find nothing. Since "." also takes line feeds, a value runs on to the end of
    // the text: "ref: A12\nSmith" gives both lines. A reference made of blanks only is no match.
    const Case cases[] = {
        {&ExtractField::DefReference, "Your ref: 123", nullptr},
        {&ExtractField::DefReference, "Ref:: 123", "123"},
        {&ExtractField::DefReference, "ref: A12\nSmith", "A12\nSmith"},
        {&ExtractField::DefReference, "Dear Sir\nREF:   X-9 \nbye", "X-9 \nbye"},
        {&ExtractField::DefReference, "ref:    ", nullptr},
        {&ExtractField::DefEmail, "Email: anna@example.org", "anna@example.org"},
        {&ExtractField::DefEmail, "x\neMail:\n", "\n"}, // "." takes the line feed
        {&ExtractField::DefFax, "Fax: +49 30 1234", "+49 30 1234"},
        {&ExtractField::DefFax, "Telefax: 1", nullptr},
        {&ExtractField::DefSms, "SMS:: 0170", "0170"},
        {&ExtractField::DefPostal, "Anna Lee\nMain Street 5\n12345 Town", "Anna Lee\nMain Street 5\n12345 Town"},
        {&ExtractField::DefPostal, "Grüße Straße\nÖl 1\n", "Grüße Straße\nÖl 1\n"},
        {&ExtractField::DefPostal, "", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ExtractField& f = c.f();
        EXPECT_EQ(extract(f, c.text), opt(c.expected));
        // Both engines get the same expression, so a difference here points to the matching
        // options or the engine and not to the pattern.
        EXPECT_EQ(icuExtract(f.strRegex(), c.text), opt(c.expected));
    }
}

TEST(ExtractField, BuiltInFieldsAreSetUpAsDocumented)
{
    EXPECT_EQ(text(ExtractField::DefPostal().serialize()),
              R"({"compare_ignore_case":true,"compare_ignore_extra_spaces":true,"name":"postal",)"
              R"("priority":1,"send_to_server":true,"value_extract":"\\A(?<VAL>(.{1,72}\\n){0,8}.{1,72})\\Z",)"
              R"("value_match":"(.{1,72}(\\n|$)){2,7}","width":14000})");
    // Repeated calls hand out one shared object, so the addresses are compared and not the
    // contents.
    EXPECT_EQ(&ExtractField::DefEmail(), &ExtractField::DefEmail());
    // The built-in address fields have four different priorities, 1 to 4 with postal first. Two
    // fields with the same positive priority could not coexist.
    EXPECT_EQ(ExtractField::DefEmail().priority(), 2);
    EXPECT_EQ(ExtractField::DefFax().priority(), 3);
    EXPECT_EQ(ExtractField::DefSms().priority(), 4);
    EXPECT_EQ(ExtractField::DefReference().validation().fieldValueType(), Cfg::FIELD_VALUE_STRING);
}

TEST(ExtractField, ExtractionShapesTheValue)
{
    struct Case {
        const char* fieldJson;
        const char* text;
        const char* expected;
    };
    // Tabs, carriage returns, vertical tabs and form feeds each become a blank, while a line feed
    // stays unless make_one_line drops it. So "A12\nSmith" closes up to "A12Smith", but "b\r\nc"
    // gives "b c" because the carriage return leaves a blank. In the last row the expression
    // matches but VAL takes no part, which counts as no value. The literals are split after \x0b
    // and \x0c because a hex escape would swallow a following d or e.
    const Case cases[] = {
        {R"({"name":"reference","value_extract":"^(?i:ref):+\\h*(?<VAL>\\S.*)$","make_one_line":true})",
         "ref: A12\nSmith", "A12Smith"},
        {R"({"name":"v","value_extract":"^v:(?<VAL>.*)$"})", "v:a\tb\rc\x0b" "d\x0c" "e\nf", "a b c d e\nf"},
        {R"({"name":"v","value_extract":"^v:(?<VAL>.*)$","make_one_line":true})", "v:a\tb\r\nc", "a b c"},
        // Of two groups named VAL the one that took part gives the value.
        {R"j({"name":"v","value_extract":"a(?<VAL>x)|b(?<VAL>y)"})j", "by", "y"},
        {R"({"name":"v","value_extract":"a(?<VAL>x)?"})", "a", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fieldJson);
        EXPECT_EQ(extract(field(c.fieldJson), c.text), opt(c.expected));
    }
}

TEST(ExtractField, MatchIsCutOutOfTheZoneTextOnlyWithoutMeasurer)
{
    // The whole match is removed and not just the VAL group: after the first call "Invoice 42" is
    // gone and " due" remains. This is what lets a second call find 43, and the third call then
    // finds nothing.
    const ExtractField f = field(R"j({"name":"inv","value_extract":"^Invoice (?<VAL>\\d+)"})j");
    std::string zone = "Invoice 42 due\nInvoice 43";
    EXPECT_EQ(f.extractField(zone, {})->strVal(), "42");
    EXPECT_EQ(zone, " due\nInvoice 43");
    EXPECT_EQ(f.extractField(zone, {})->strVal(), "43");
    EXPECT_EQ(zone, " due\n");
    EXPECT_EQ(f.extractField(zone, {}), nullptr);

    std::string kept = "Grüße\nInvoice 7 x";
    std::size_t seenOffset = 0, seenLength = 0;
    // The measurer gets the position of the whole match, label included: "Invoice 7" is 9 bytes
    // long. It starts at byte 8, because ü and ß take two bytes each in "Grüße\n".
    const auto measurer = [&](std::size_t offset, std::size_t length) {
        seenOffset = offset;
        seenLength = length;
        return std::size_t{1};
    };
    EXPECT_EQ(f.extractField(kept, measurer)->strVal(), "7");
    EXPECT_EQ(kept, "Grüße\nInvoice 7 x");
    EXPECT_EQ(seenOffset, 8u); // bytes of UTF-8, not characters
    EXPECT_EQ(seenLength, 9u);
}

TEST(ExtractField, WidthLimitRejectsWiderMatches)
{
    struct Case {
        std::uint64_t width;
        std::size_t measured;
        bool accepted;
    };
    // The limit itself is still accepted: at width 10 a match measuring 10 passes and 11 fails.
    // Width 0 means no limit.
    const Case cases[] = {{10, 9, true}, {10, 10, true}, {10, 11, false}, {0, 1000000, true}};
    // Without a default the rejected match has to give null, which the same comparison covers
    // because defaultValue() is then null as well.
    for (bool withDefault : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.width) + " / " + std::to_string(c.measured));
            ExtractField f = field(withDefault ? R"j({"name":"w","value_extract":"(?<VAL>x+)","default_value":"d"})j"
                                               : R"j({"name":"w","value_extract":"(?<VAL>x+)"})j");
            f.setWidth(c.width);
            std::string zone = "xxx";
            const auto v = f.extractField(zone, [&](std::size_t, std::size_t) { return c.measured; });
            if (c.accepted) {
                ASSERT_NE(v, nullptr);
                EXPECT_EQ(v->strVal(), "xxx");
                EXPECT_EQ(v->valueType(), ExtractedField::NOT_VALIDATED);
            } else {
                // The rejection hands out the validation's own default object.
                EXPECT_EQ(v.get(), f.validation().defaultValue());
            }
        }
    }
}

TEST(ExtractField, NoMatchGivesACopyOfTheDefault)
{
    // An empty expression and one that does not match must end the same way, with the default and
    // an untouched zone text.
    for (const char* extractExpr : {"", "(?<VAL>zzz)"}) {
        SCOPED_TRACE(extractExpr);
        ExtractField f = field(R"({"name":"d","default_value":"fallback"})");
        f.setRegex(extractExpr);
        std::string zone = "abc";
        const auto v = f.extractField(zone, {});
        ASSERT_NE(v, nullptr);
        // The result is a separate object here, unlike after a width rejection, where the default
        // itself is returned.
        EXPECT_NE(v.get(), f.validation().defaultValue());
        EXPECT_EQ(v->strVal(), "fallback");
        EXPECT_EQ(zone, "abc");
        EXPECT_EQ(field(R"({"name":"d"})").extractField(zone, {}), nullptr);
    }
}

TEST(ExtractField, ExpressionErrorsThrowEveryTime)
{
    ExtractField noGroup = field(R"j({"name":"n","value_extract":"ref: (\\d+)"})j");
    std::string zone = "ref: 1";
    // The second round makes sure that a failed first use leaves nothing behind that would let the
    // next call pass.
    for (int i = 0; i < 2; ++i) {
        try {
            noGroup.extractField(zone, {});
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Regular expression missing named value group");
        }
    }
    // setRegex() has to replace whatever was kept of the old expression, so the same field works
    // again.
    noGroup.setRegex("ref: (?<VAL>\\d+)");
    EXPECT_EQ(noGroup.extractField(zone, {})->strVal(), "1");

    // An expression that cannot be used is reported by the exception alone. Failures during a
    // search are treated the other way round: they are logged and not thrown.
    testsupport::OwnLogSince log;
    // Construction accepts the broken expression; it is compiled when the field is first used.
    const ExtractField bad = field(R"({"name":"b","value_extract":"(?<VAL>[a-"})");
    EXPECT_THROW(bad.extractField(zone, {}), std::runtime_error);
    EXPECT_EQ(log.text(), "");
}

TEST(ExtractField, SearchFailuresAreLoggedAndGiveTheFallback)
{
    // The text holds no "b", so the match must fail, but (a|aa)+ can split a run of a's in
    // exponentially many ways before that is known.
    const std::string tenKiB(10 * 1024, 'a');
    struct Case {
        const char* name;
        const char* expr;
        std::string text;
        ExtractField::WidthMeasurer measurer;
        const char* logged;
    };
    const Case cases[] = {
        // Exponential backtracking: the matcher's complexity limit ends it.
        {"catastrophic", "(?<VAL>(a|aa)+)+b", tenKiB, {}, "complexity of matching"},
        {"not UTF-8", "(?<VAL>.+)", "ab\xff\xfe", {}, "Invalid UTF-8"},
        {"measurer throws", "(?<VAL>a)", "a", [](std::size_t, std::size_t) -> std::size_t {
             throw std::runtime_error("measurer broke");
         }, "Extract field failed. measurer broke"}, 
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExtractField f(json::Object{{"name", "f"}, {"value_extract", c.expr}, {"default_value", "dflt"}});
        f.setWidth(5);
        std::string zone = c.text;
        // The log is watched from after the field's construction, so only messages of the
        // extraction count.
        testsupport::OwnLogSince log;
        const auto v = f.extractField(zone, c.measurer);
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(v->strVal(), "dflt");
        // The fixed prefix must be there for each cause, followed by the cause's own text.
        EXPECT_NE(log.text().find("Extract field failed. "), std::string::npos) << log.text();
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    }
}

TEST(ExtractField, JsonRoundTripAndTheInvariants)
{
    struct Case {
        const char* in;
        const char* out;
    };
    // Settings at their default value are left out, as are those of a wrong type or an unknown
    // value_type, so the last row keeps only its name. Bounds and defaults are converted to the
    // field's type: for an integer 1.9 becomes 1 and "1,000" becomes 1000, for a real -2 becomes
    // -2.0. Mark 2 turns value_type 3 into 1, so its default "4" is written as the number 4.
    // Lower-casing reaches ASCII letters only: "Addr Ä" becomes "addr Ä".
    const Case cases[] = {
        {R"({"name":"a"})", R"({"name":"a"})"},
        {R"({"name":"Ref","priority":0,"default_value":"x"})", R"({"default_value":"x","name":"Ref"})"},
        // An address field gets a lower-case name and, with a positive priority, no default.
        {R"({"name":"Addr Ä","priority":2,"default_value":"x"})", R"({"name":"addr Ä","priority":2})"},
        {R"({"name":"Note","priority":-1,"default_value":"x"})",
         R"({"default_value":"x","name":"note","priority":-1})"},
        // A marked field is obligatory; letter pages are always an integer count.
        {R"({"name":"s","mark":1})", R"({"mark":1,"name":"s","obligatory":true})"},
        {R"({"name":"p","mark":2,"value_type":3,"default_value":"4"})",
         R"({"default_value":4,"mark":2,"name":"p","obligatory":true,"value_type":1})"},
        {R"({"name":"w","width":-1,"ignore_on_group":6,"clean_invalid":2,"postal_match":1,)"
         R"("name_is_redirect_match":true,"ignore_font_metrics":true,"make_one_line":true,"obligatory":true})",
         R"({"clean_invalid":2,"ignore_font_metrics":true,"ignore_on_group":6,"make_one_line":true,"name":"w",)"
         R"("name_is_redirect_match":true,"obligatory":true,"postal_match":1,"width":-1})"},
        {R"({"name":"i","value_type":1,"value_match":"\\d+","value_min":1.9,"value_max":"1,000"})",
         R"({"name":"i","value_match":"\\d+","value_max":1000,"value_min":1,"value_type":1})"},
        {R"({"name":"r","value_type":2,"value_min":-2,"default_value":"2.5"})",
         R"({"default_value":2.5,"name":"r","value_min":-2.0,"value_type":2})"},
        {R"({"name":"x","value_type":9,"mark":"1","priority":"3"})", R"({"name":"x"})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        const ExtractField f = field(c.in);
        EXPECT_EQ(text(f.serialize()), c.out);
        // Reading the output and writing it again must change nothing, so settings can be saved
        // repeatedly without drifting.
        EXPECT_EQ(text(ExtractField(f.serialize()).serialize()), c.out);
    }
    const ExtractField note = field(R"({"name":"Note","priority":-1,"default_value":"x"})");
    // The field's name was lower-cased on reading, and its default value must still be recognised
    // as its own.
    EXPECT_TRUE(note.isMyField(*note.validation().defaultValue()));
    // The name is the one required key, and null does not count as a name.
    EXPECT_THROW(field(R"({"value_extract":"x"})"), json::Exc);
    EXPECT_THROW(field(R"({"name":null})"), json::Exc);
}

TEST(ExtractField, EqualityCopiesAndMoves)
{
    const ExtractField a = field(R"j({"name":"a","value_extract":"(?<VAL>x)","value_type":1,"value_min":3})j");
    ExtractField b = field(R"j({"name":"a","value_extract":"(?<VAL>x)","value_type":1,"value_min":7})j");
    EXPECT_EQ(a, b); // bounds take no part
    b.setPriority(1);
    EXPECT_NE(a, b);
    // This field differs from a in its value type and its match expression, both inside the
    // validation, so equality does look there even though it ignores the bounds.
    ExtractField c = field(R"j({"name":"a","value_extract":"(?<VAL>x)","value_match":"\\d"})j");
    EXPECT_NE(a, c);

    ExtractField copy(a);
    EXPECT_EQ(copy, a);
    // A copy owns a validation of its own and does not share the original's.
    EXPECT_NE(&copy.validation(), &a.validation());
    // Extracting from the copy and from the moved field shows that the expression stays usable in
    // both. The zone is refilled before each call because the previous one cut its match out.
    std::string zone = "x";
    EXPECT_EQ(copy.extractField(zone, {})->strVal(), "x");
    ExtractField moved(std::move(copy));
    zone = "x";
    EXPECT_EQ(moved.extractField(zone, {})->strVal(), "x");
    moved.setRegex("(?<VAL>y)");
    zone = "xy";
    EXPECT_EQ(moved.extractField(zone, {})->strVal(), "y");

    // A default-constructed field has no validation and cannot be serialized until another field
    // is assigned to it.
    ExtractField empty;
    EXPECT_FALSE(empty.hasValidation());
    EXPECT_THROW(empty.serialize(), std::runtime_error);
    empty = a;
    EXPECT_EQ(empty, a);
}

TEST(ExtractField, CanCleanAndCoexistence)
{
    struct CleanCase {
        int priority;
        ExtractField::CleanInvalidEnum clean;
        bool expected;
    };
    // By default only a positive priority allows cleaning; the "always" and "never" modes decide
    // without looking at the priority.
    const CleanCase cleanCases[] = {
        {1, ExtractField::CLEAN_INVALID_DEFAULT, true},   {0, ExtractField::CLEAN_INVALID_DEFAULT, false},
        {-1, ExtractField::CLEAN_INVALID_DEFAULT, false}, {0, ExtractField::CLEAN_INVALID_ALWAYS, true},
        {-1, ExtractField::CLEAN_INVALID_ALWAYS, true},   {1, ExtractField::CLEAN_INVALID_NEVER, false},
        {1, static_cast<ExtractField::CleanInvalidEnum>(7), false},
    };
    for (const CleanCase& c : cleanCases) {
        ExtractField f = field(R"({"name":"f"})");
        f.setPriority(c.priority);
        f.setCleanInvalid(c.clean);
        EXPECT_EQ(f.canClean(), c.expected) << c.priority << " " << c.clean;
    }

    struct CoexistCase {
        const char* nameA;
        int priorityA;
        const char* nameB;
        int priorityB;
        bool expected;
    };
    // Two fields clash when they share a name or a positive priority. Priorities 0 and -1 may be
    // shared, and names are compared with letter case, so "a" and "A" can stand side by side.
    const CoexistCase coexistCases[] = {
        {"a", 1, "b", 1, false}, {"a", 1, "b", 2, true},   {"a", 0, "b", 0, true},
        {"a", -1, "b", -1, true}, {"a", 0, "a", 1, false}, {"a", 0, "A", 0, true},
    };
    for (const CoexistCase& c : coexistCases) {
        ExtractField a = field(R"({"name":"x"})");
        ExtractField b = field(R"({"name":"x"})");
        a.setName(c.nameA);
        a.setPriority(c.priorityA);
        b.setName(c.nameB);
        b.setPriority(c.priorityB);
        EXPECT_EQ(a.fieldsCanCoexist(b), c.expected) << c.nameA << c.priorityA << " " << c.nameB << c.priorityB;
    }
}

TEST(ExtractField, DefaultValuesCarryTheFieldsSettings)
{
    const ExtractField f = field(R"({"name":"note","priority":-1,"send_to_server":true,"ignore_on_group":3,)"
                                 R"("compare_ignore_case":true,"clean_invalid":1,"default_value":"n/a"})");
    const ExtractedField* def = f.validation().defaultValue();
    ASSERT_NE(def, nullptr);
    // can_clean is true in spite of the negative priority, because clean_invalid 1 overrides the
    // default rule.
    EXPECT_EQ(text(def->serialize()),
              R"({"can_clean":true,"compare_ignore_case":true,"ignore_on_group":3,"name":"note","priority":-1,)"
              R"("send_to_server":true,"value":"n/a"})");
    std::string zone = "note: x";
    // The extraction works on a copy because f is const and has no expression of its own.
    ExtractField g = f;
    g.setRegex("^note: (?<VAL>.*)");
    // The extracted value carries the same settings as the default. Only the text differs, and
    // type -1 marks it as not validated yet.
    EXPECT_EQ(text(g.extractField(zone, {})->serialize()),
              R"({"can_clean":true,"compare_ignore_case":true,"ignore_on_group":3,"name":"note","priority":-1,)"
              R"("send_to_server":true,"type":-1,"value":"x"})");
}

TEST(ExtractField, NumberValidation)
{
    struct Case {
        const char* fieldJson;
        const char* input;
        const char* result; // the value's JSON after validation; null: invalid and unchanged
    };
    // Without value_match a built-in expression for the type decides what is let through, so "1e5"
    // and "12a" fail. Commas and blanks are dropped, so "1,234" is 1234. A custom value_match
    // replaces that expression, and then only the leading number is read: "12 pages" gives 12,
    // "1.5e3x" gives 1500.0 and "0x10" gives 0.0. Numbers too large for the type are cut to its
    // largest value, as 9999999999999999999 shows, but one more digit is already refused. Bounds
    // are inclusive.
    const Case cases[] = {
        {R"({"name":"i","value_type":1})", "1,234", "1234"},
        {R"({"name":"i","value_type":1})", " 12 345", "12345"},
        {R"({"name":"i","value_type":1})", "-7", "-7"},
        {R"({"name":"i","value_type":1})", "+7", "7"},
        {R"({"name":"i","value_type":1})", "12a", nullptr},
        {R"({"name":"i","value_type":1})", "1.5", nullptr},
        {R"({"name":"i","value_type":1})", ",,", nullptr},
        {R"({"name":"i","value_type":1})", "99999999999999999999", nullptr},
        {R"({"name":"i","value_type":1})", "9999999999999999999", "9223372036854775807"},
        {R"({"name":"i","value_type":1,"value_min":10,"value_max":20})", "10", "10"},
        {R"({"name":"i","value_type":1,"value_min":10,"value_max":20})", "20", "20"},
        {R"({"name":"i","value_type":1,"value_min":10,"value_max":20})", "21", nullptr},
        {R"({"name":"i","value_type":1,"value_min":10,"value_max":20})", "9", nullptr},
        {R"({"name":"i","value_type":1,"value_min":"x"})", "-5", nullptr}, // "x" reads as 0
        {R"({"name":"i","value_type":1,"value_min":" , "})", "-5", "-5"},    // no number: open
        {R"({"name":"i","value_type":1,"value_match":"\\d+ pages"})", "12 pages", "12"},
        {R"({"name":"d","value_type":2})", "1,234.5", "1234.5"},
        {R"({"name":"d","value_type":2})", "3.", "3.0"},
        {R"({"name":"d","value_type":2})", "-0.25", "-0.25"},
        {R"({"name":"d","value_type":2})", "1e5", nullptr},
        {R"({"name":"d","value_type":2,"value_max":2})", "2.5", nullptr},
        {R"({"name":"d","value_type":2,"value_match":".*"})", "1.5e3x", "1500.0"},
        {R"({"name":"d","value_type":2,"value_match":".*"})", "1e999", "1.7976931348623157e+308"},
        {R"({"name":"d","value_type":2,"value_match":".*"})", "0x10", "0.0"},
        {R"({"name":"s","value_match":"\\d+"})", "123", R"("123")"},
        {R"({"name":"s","value_match":"\\d+"})", "123x", nullptr},
        {R"({"name":"s"})", "anything", R"("anything")"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fieldJson) + " " + c.input);
        const ExtractField f = field(c.fieldJson);
        // The value is named "x" whatever the field is called: validate() judges the text and does
        // not compare names.
        ExtractedField v("x", json::Value(c.input), 0, false, Cfg::IGNORE_ON_GROUP_COMPARE, false, false, false,
                         ExtractedField::NOT_VALIDATED);
        f.validate(v);
        if (c.result) {
            EXPECT_EQ(v.valueType(), ExtractedField::VALID);
            // Parsed, so that an integer never passes for a real.
            EXPECT_EQ(v.rawValue(), json::strToArray(std::string("[") + c.result + "]")[0]) << text(v.rawValue());
        } else {
            // A failed validation changes the state only; the original text stays available.
            EXPECT_EQ(v.valueType(), ExtractedField::INVALID);
            EXPECT_EQ(v.strVal(), c.input);
        }
    }
}

TEST(ExtractField, ValidateLeavesValidatedValuesAndNeedsAString)
{
    const ExtractField f = field(R"({"name":"i","value_type":1})");
    // The state INVALID is final here: validate() returns without judging the text again.
    ExtractedField done("i", json::Value("abc"), 0, false, Cfg::IGNORE_ON_GROUP_COMPARE, false, false, false,
                        ExtractedField::INVALID);
    f.validate(done);
    EXPECT_EQ(done.valueType(), ExtractedField::INVALID);
    ExtractedField number("i", json::Value(5), 0, false, Cfg::IGNORE_ON_GROUP_COMPARE, false, false, false,
                          ExtractedField::NOT_VALIDATED);
    // Validation reads the value as a string, so a JSON number throws and is not marked INVALID.
    EXPECT_THROW(f.validate(number), json::Exc);
    // The length is passed explicitly because a literal would otherwise end at its NUL. Only "12"
    // is compared with the expression, so the "x" behind the NUL does not make the value invalid.
    ExtractedField text0("s", json::Value(std::string("12\0x", 4)), 0, false, Cfg::IGNORE_ON_GROUP_COMPARE, false,
                         false, false, ExtractedField::NOT_VALIDATED);
    field(R"({"name":"s","value_match":"\\d+"})").validate(text0); // the text ends at its NUL
    EXPECT_EQ(text0.valueType(), ExtractedField::VALID);
    ExtractedField bad("s", json::Value("x"), 0, false, Cfg::IGNORE_ON_GROUP_COMPARE, false, false, false,
                       ExtractedField::NOT_VALIDATED);
    // A broken value_match is an error in the field's settings, so it throws and does not turn the
    // value INVALID.
    EXPECT_THROW(field(R"({"name":"s","value_match":"(x"})").validate(bad), std::runtime_error);
}

TEST(ExtractField, NumberReading)
{
    using Int = ExtractField::ValidateNum<long long>;
    using Real = ExtractField::ValidateNum<double>;
    struct IntCase {
        const char* in;
        std::optional<long long> out;
    };
    // Commas and blanks are removed first, and if nothing is left there is no number. Otherwise
    // the leading digits count, and a text without any reads as 0. A tab is not removed, so "1\t2"
    // stops at 1. Values beyond the range are cut to the type's limit.
    const IntCase intCases[] = {
        {"", std::nullopt}, {" , ", std::nullopt}, {"12abc", 12}, {"abc", 0}, {"-1,000", -1000},
        {"-99999999999999999999", std::numeric_limits<long long>::lowest()}, {"1\t2", 1},
    };
    for (const IntCase& c : intCases)
        EXPECT_EQ(Int::readNumber(c.in), c.out) << c.in;
    struct RealCase {
        const char* in;
        std::optional<double> out;
    };
    // The comma is a thousands mark here too, so "1,5" is 15 and not one and a half. An exponent
    // without digits is ignored, and the words "nan" and "inf" read as 0.
    const RealCase realCases[] = {
        {"", std::nullopt}, {"1e3", 1000.0}, {"1e", 1.0}, {".5", 0.5}, {"-1e400", std::numeric_limits<double>::lowest()},
        {"nan", 0.0}, {"inf", 0.0}, {"1,5", 15.0},
    };
    for (const RealCase& c : realCases)
        EXPECT_EQ(Real::readNumber(c.in), c.out) << c.in;
}

TEST(ExtractField, ValidationFactoryAndBounds)
{
    const ExtractField pages = field(R"({"name":"p","mark":2})");
    // The field has mark 2, which always means an integer count, so the date type passed in is
    // overruled. The empty expression is then replaced by INTEGER_MATCH, and the default "7" is
    // read as a number.
    const auto v = ExtractField::Validation::create(Cfg::FIELD_VALUE_DATE, "", json::Value(5), json::Value(),
                                                    "7", pages);
    EXPECT_EQ(v->fieldValueType(), Cfg::FIELD_VALUE_INTEGER);
    EXPECT_EQ(text(v->minVal()), "5");
    EXPECT_TRUE(v->maxVal().isEmpty());
    EXPECT_EQ(v->defaultValue()->intVal(), 7);
    EXPECT_EQ(v->strRegex(), ExtractField::INTEGER_MATCH);

    const ExtractField plain = field(R"({"name":"r"})");
    // The integer bound 2 is stored as the real 2.0 to fit the field's type, and an empty default
    // text means no default at all.
    const auto r = ExtractField::Validation::create(Cfg::FIELD_VALUE_FLOAT, "", json::Value(), json::Value(2), "", plain);
    EXPECT_TRUE(r->minVal().isEmpty());
    EXPECT_TRUE(r->maxVal().isFloat());
    EXPECT_EQ(r->maxVal().asFloat(), 2.0);
    EXPECT_EQ(r->defaultValue(), nullptr);
    // The short form makes a string validation without bounds, holding just the default.
    const auto s = ExtractField::Validation::create(json::Value("d"), plain);
    EXPECT_EQ(s->fieldValueType(), Cfg::FIELD_VALUE_STRING);
    EXPECT_TRUE(s->minVal().isEmpty());
    EXPECT_EQ(s->defaultValue()->strVal(), "d");
}

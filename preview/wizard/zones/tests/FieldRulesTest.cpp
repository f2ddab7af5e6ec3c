// The extraction field editor's rules: the OK sequence with its boxes and focus moves,
// the field it builds, and the handlers that change the controls.
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/StringConv.h"
#include "preview/wizard/zones/ExpressionCheck.h"
#include "preview/wizard/zones/ExtractionFieldRules.h"
#include "preview/wizard/zones/tests/ZonesTestSupport.h"

#include <functional>
#include <vector>

namespace {

using R = ExtractionFieldRules;
using json::Object;

// A custom field that passes every check as it stands.
Cfg::ExtractField customField()
{
    // Tests count on what is left out here: there is no validation expression and no default, and
    // the name is not a built-in one. Adding any of these would change the boxes that many rows
    // expect.
    return zonetest::field(Object{{"name", "account"}, {"value_extract", R"(^Account: (?<VAL>\S+)$)"}});
}

// Each test loads a field into the rules, edits the control values as a user would, and then calls
// a handler or ok(). Boxes go to scripted prompts, which replay queued answers and record what was
// shown.
class FieldRules : public zonetest::WithPrompts {
protected:
    struct Case {
        const char* what;
        // Runs on the loaded values before OK, so a row states only how it differs from the base
        // field.
        std::function<void(R::Values&)> edit;
        // Only boxes that ask something need an answer here; rows with a plain error box leave the
        // list empty.
        std::vector<int> answers;
        bool accepted;
        // The control that OK sends the user back to, or NO_FOCUS.
        int focus;
        QStringList boxes; // the start of each box's text
    };

    void runCases(const Cfg::ExtractField& base, const std::vector<Case>& cases, FieldConflictCheck check = {})
    {
        for (const Case& c : cases) {
            // New prompts for each row keep the boxes and any unused answer of one row out of the
            // next.
            prompts = vltest::ScriptedPrompts::install();
            for (int answer : c.answers)
                prompts->answerNext(answer);
            // The false says that an existing field is edited; true stands for a new one, which
            // changes the name handed to the conflict check.
            R rules(base, false, check);
            c.edit(rules.values());
            const R::Outcome outcome = rules.ok(*prompts, nullptr, {});
            EXPECT_EQ(outcome.accepted, c.accepted) << c.what;
            EXPECT_EQ(outcome.focus, c.focus) << c.what;
            const QStringList shown = texts();
            // The loop below indexes the expected boxes by the shown ones, so the counts have to
            // agree first. A mismatch leaves runCases, and the remaining rows do not run.
            ASSERT_EQ(shown.size(), c.boxes.size()) << c.what << ": " << shown.join(" | ").toStdString();
            for (int i = 0; i < shown.size(); ++i)
                EXPECT_TRUE(shown[i].startsWith(c.boxes[i])) << c.what << ": " << shown[i].toStdString();
            // Only an accepted row demands a built field. After a refusal the left side is false
            // whatever result() holds.
            EXPECT_EQ(rules.result() != nullptr && outcome.accepted, c.accepted) << c.what;
        }
    }

    // A null bound leaves its box unchecked and its text empty. The validation expression has to
    // be set as well, since a number type without one is refused at ID_MATCH. The values are
    // written directly, so no handler runs and nothing else changes.
    static void integerBounds(R::Values& v, const char* min, const char* max)
    {
        v.dataType = Cfg::FIELD_VALUE_INTEGER;
        v.match = QStringLiteral("\\d+");
        v.minChecked = min != nullptr;
        v.minText = min ? QString::fromUtf8(min) : QString();
        v.maxChecked = max != nullptr;
        v.maxText = max ? QString::fromUtf8(max) : QString();
    }
    static void floatMin(R::Values& v, const char* min)
    {
        v.dataType = Cfg::FIELD_VALUE_FLOAT;
        // Set for the same reason as in integerBounds: without it OK would complain about the
        // validation expression instead of the bound.
        v.match = QStringLiteral("[\\d.]+");
        v.minChecked = true;
        v.minText = QString::fromUtf8(min);
    }
};

TEST_F(FieldRules, BoundsAreCheckedForTheirDataType)
{
    const QString badIntMin = QStringLiteral("Invalid integer value specified for minimum!");
    const QString badIntMax = QStringLiteral("Invalid integer value specified for maximum!");
    const QString badFloatMin = QStringLiteral("Invalid floating point value specified for minimum!");
    const QString smaller = QStringLiteral("Maximum value is smaller then the minimun!");
    // Integer bounds follow the parser's rules: " -5 " passes because blanks are dropped, and
    // twenty digits are refused. Equal bounds such as 5 and 5 are allowed; 10 and 5 are not, and
    // then the focus goes to the maximum. With only one box checked there is nothing to compare,
    // so even the largest integer may be a minimum.
    runCases(customField(),
             {
                 {"letters after the digits", [](R::Values& v) { integerBounds(v, "12a", nullptr); }, {}, false,
                  R::ID_MIN, {badIntMin}},
                 {"three dotted parts", [](R::Values& v) { integerBounds(v, "1.2.3", nullptr); }, {}, false,
                  R::ID_MIN, {badIntMin}},
                 {"signed with spaces", [](R::Values& v) { integerBounds(v, " -5 ", nullptr); }, {}, true,
                  R::NO_FOCUS, {}},
                 {"twenty digits", [](R::Values& v) { integerBounds(v, "12345678901234567890", nullptr); }, {},
                  false, R::ID_MIN, {badIntMin}},
                 {"bad maximum", [](R::Values& v) { integerBounds(v, "1", "x"); }, {}, false, R::ID_MAX,
                  {badIntMax}},
                 {"minimum above maximum", [](R::Values& v) { integerBounds(v, "10", "5"); }, {}, false, R::ID_MAX,
                  {smaller}},
                 {"equal bounds", [](R::Values& v) { integerBounds(v, "5", "5"); }, {}, true, R::NO_FOCUS, {}},
                 {"only a minimum", [](R::Values& v) { integerBounds(v, "9223372036854775807", nullptr); }, {},
                  true, R::NO_FOCUS, {}},
                 {"float minimum starting with the point", [](R::Values& v) { floatMin(v, ".5"); }, {}, false,
                  R::ID_MIN, {badFloatMin}},
                 {"float minimum ending with the point", [](R::Values& v) { floatMin(v, "5."); }, {}, true,
                  R::NO_FOCUS, {}},
                 {"float minimum above maximum",
                  [](R::Values& v) {
                      // Both texts are good numbers, but 2.5 is above 2.25, so the comparison
                      // refuses them and not the parser.
                      floatMin(v, "2.5");
                      v.maxChecked = true;
                      v.maxText = QStringLiteral("2.25");
                  },
                  {}, false, R::ID_MAX, {smaller}},
                 {"number without validation expression",
                  [](R::Values& v) {
                      integerBounds(v, nullptr, nullptr);
                      // This has to follow integerBounds, which fills the expression in.
                      v.match.clear();
                  },
                  {}, false, R::ID_MATCH,
                  {QStringLiteral("The selected data type can not have empty validation regular expression!")}},
                 {"a date's bounds are the model's business",
                  [](R::Values& v) {
                      v.dataType = Cfg::FIELD_VALUE_DATE;
                      v.match = QString::fromUtf8(Cfg::ExtractField::DATE_MATCH);
                      v.minChecked = true;
                      // As an integer bound this text would be refused at ID_MIN; for a date OK
                      // does not judge it.
                      v.minText = QStringLiteral("not a date");
                  },
                  {}, true, R::NO_FOCUS, {}},
             });
}

TEST_F(FieldRules, OkAsksAndRefusesInItsOrder)
{
    const QString confirmName = QStringLiteral("Please confirm the field name.");
    const QString pages = QStringLiteral("The field is used to extract the number of pages in a letter,");
    const QString addressDefault = QStringLiteral("The default value is ignored for address fields!");
    const QString nothing = QStringLiteral("The extraction regular expression is empty and no default value");
    // Expected texts that end in two line breaks are the prefixes of the expression check, and the
    // error itself follows them. Refusals move the focus to the control at fault, while
    // confirmations do so only when the user declines.
    runCases(customField(),
             {
                 {"empty name", [](R::Values& v) { v.name.clear(); }, {}, false, R::ID_NAME,
                  {QStringLiteral("Please enter valid name.")}},
                 {"bad extraction expression", [](R::Values& v) { v.extract = QStringLiteral("(?<VAL>x"); }, {},
                  false, R::ID_EXTRACT, {QStringLiteral("Please correct the extraction regular expression.\n\n")}},
                 {"bad validation expression", [](R::Values& v) { v.match = QStringLiteral("a{2,1}"); }, {}, false,
                  R::ID_MATCH, {QStringLiteral("Please correct the validation regular expression.\n\n")}},
                 {"built-in name sent to the server",
                  [](R::Values& v) {
                      // A built-in name may go to the server without a question; the next two rows
                      // show that other names have to be confirmed.
                      v.name = QStringLiteral("postal");
                      v.sendToServer = true;
                  },
                  {}, true, R::NO_FOCUS, {}},
                 {"names are compared exactly, cancelled",
                  [](R::Values& v) {
                      // This differs from the built-in name only in its capital, which is enough
                      // to make it an own name.
                      v.name = QStringLiteral("Postal");
                      v.sendToServer = true;
                  },
                  {qtmfc::IDCANCEL}, false, R::ID_NAME, {confirmName}},
                 {"own name sent to the server, confirmed",
                  [](R::Values& v) { v.sendToServer = true; }, {qtmfc::IDOK}, true, R::NO_FOCUS, {confirmName}},
                 {"page count compared when grouping, not confirmed",
                  [](R::Values& v) {
                      v.mark = Cfg::LETTER_SEPARATOR_LETTER_PAGES;
                      // The control's index is the model's value plus GROUPING_OFFSET, so the
                      // offset has to be added here and taken off again when the field is built.
                      v.grouping = Cfg::IGNORE_ON_GROUP_COMPARE + R::GROUPING_OFFSET;
                      v.match = QStringLiteral("\\d+");
                  },
                  {qtmfc::IDNO}, false, R::ID_GROUPING, {pages}},
                 {"page count combined", [](R::Values& v) {
                      v.mark = Cfg::LETTER_SEPARATOR_LETTER_PAGES;
                      // The same page count field passes silently once the letters' values are
                      // combined instead of compared.
                      v.grouping = Cfg::IGNORE_ON_GROUP_COMBINE + R::GROUPING_OFFSET;
                      v.match = QStringLiteral("\\d+");
                  },
                  {}, true, R::NO_FOCUS, {}},
                 {"recipient address with a default, kept",
                  [](R::Values& v) {
                      // A positive priority makes the field a recipient address. Answering No
                      // keeps the default text and returns to its control; the Yes answer is
                      // followed in the next test.
                      v.priority = 3;
                      v.defaultText = QStringLiteral("Somewhere");
                  },
                  {qtmfc::IDNO}, false, R::ID_DEFAULT, {addressDefault}},
                 {"neither expression nor default", [](R::Values& v) { v.extract.clear(); }, {}, false,
                  R::ID_EXTRACT, {nothing}},
                 {"a default alone", [](R::Values& v) {
                      // With an empty extraction expression the default is the only source of a
                      // value, and OK accepts that. Without either of them it refuses, as in the
                      // row before.
                      v.extract.clear();
                      v.defaultText = QStringLiteral("n/a");
                  },
                  {}, true, R::NO_FOCUS, {}},
                 {"a default the kind cannot read",
                  [](R::Values& v) {
                      v.dataType = Cfg::FIELD_VALUE_DATE;
                      v.match = QString::fromUtf8(Cfg::ExtractField::DATE_MATCH);
                      // Unlike a date's bounds, a default has to be readable as the chosen type
                      // when OK is pressed.
                      v.defaultText = QStringLiteral("none");
                  },
                  {}, false, R::ID_DEFAULT, {QStringLiteral("Invalid default value specified!")}},
             });
}

TEST_F(FieldRules, AddressDefaultsFollowTheirRole)
{
    // A notification address keeps its default without a question.
    {
        R rules(customField(), false, {});
        // The value -1 marks the notification address.
        rules.values().priority = -1;
        rules.values().defaultText = QStringLiteral("+44 1234");
        ASSERT_TRUE(rules.ok(*prompts, nullptr, {}).accepted);
        // The default may be null, as the second half shows, so this has to stop the test before
        // the next line dereferences it.
        ASSERT_NE(rules.result()->validation().defaultValue(), nullptr);
        EXPECT_EQ(rules.result()->validation().defaultValue()->valueToStr(), "+44 1234");
        EXPECT_TRUE(prompts->shown().empty());
    }
    // A recipient address after Yes: no default, and the edit shows none before the field goes.
    R rules(customField(), false, {});
    rules.values().priority = 2;
    rules.values().defaultText = QStringLiteral("Somewhere");
    // The answer has to be queued first, because ok() asks during the call.
    prompts->answerNext(qtmfc::IDYES);
    // A text that is not empty to begin with, so that finding it empty later proves that the
    // callback ran and that the default had been cleared by then.
    QString shownDefault = QStringLiteral("unchanged");
    ASSERT_TRUE(rules.ok(*prompts, nullptr, [&] { shownDefault = rules.values().defaultText; }).accepted);
    EXPECT_TRUE(shownDefault.isEmpty());
    EXPECT_EQ(rules.result()->validation().defaultValue(), nullptr);
    EXPECT_EQ(rules.result()->priority(), 2);
}

TEST_F(FieldRules, TheBuiltFieldCarriesEveryControlAndWhatTheEditorHides)
{
    // The numbers are the stored forms: value_type 2 loads as the float type, and ignore_on_group
    // 3 is IGNORE_ON_GROUP_KEEP_MAX, which the control shows as 4.
    Cfg::ExtractField base = zonetest::field(Object{{"name", "Amount"},
                                                    {"value_extract", R"(Total: (?<VAL>[\d.]+))"},
                                                    {"value_type", 2},
                                                    {"value_match", R"([\d.]+)"},
                                                    {"value_min", 1.5},
                                                    {"default_value", "0.25"},
                                                    {"name_is_redirect_match", true},
                                                    {"postal_match", 3},
                                                    {"width", 5000},
                                                    {"ignore_on_group", 3}});
    R rules(base, false, {});
    const R::Values& shown = rules.values();
    EXPECT_EQ(shown.dataType, Cfg::FIELD_VALUE_FLOAT);
    // The stored number 1.5 comes back as the text a user would type. No maximum is stored, so its
    // box stays unchecked.
    EXPECT_EQ(shown.minText, QStringLiteral("1.5"));
    EXPECT_TRUE(shown.minChecked);
    EXPECT_FALSE(shown.maxChecked);
    EXPECT_EQ(shown.defaultText, QStringLiteral("0.25"));
    EXPECT_EQ(shown.grouping, 4);
    EXPECT_EQ(shown.width, 5000u);
    // The name as loaded, kept apart from the name control.
    EXPECT_EQ(rules.initialName(), "Amount");

    R::Values& v = rules.values();
    // The inner group is one that the expression check rewrites, so this also follows the mended
    // text into both the built field and the control.
    v.extract = QStringLiteral("(?<VAL>(\\n|.)*)");
    v.obligatory = v.makeOneLine = v.ignoreFontMetrics = true;
    v.cleanInvalid = Cfg::ExtractField::CLEAN_INVALID_NEVER;
    int refreshes = 0;
    // The field is built only when OK accepts, so this has to stop the test before result() is
    // dereferenced.
    ASSERT_TRUE(rules.ok(*prompts, nullptr, [&] { ++refreshes; }).accepted);
    const Cfg::ExtractField& built = *rules.result();
    EXPECT_EQ(built.strRegex(), "(?<VAL>.*)");
    EXPECT_EQ(v.extract, QStringLiteral("(?<VAL>.*)"));
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(texts(), QStringList{ExpressionCheck::REPLACED_TEXT});
    EXPECT_TRUE(built.mustHave() && built.make1Line() && built.ignoreFontMetrics());
    EXPECT_EQ(built.cleanInvalid(), Cfg::ExtractField::CLEAN_INVALID_NEVER);
    // The shown 4 has been turned back into the stored 3.
    EXPECT_EQ(built.ignoreOnGroup(), Cfg::IGNORE_ON_GROUP_KEEP_MAX);
    EXPECT_EQ(built.maxWidth(), 5000u);
    // The bound went from number to text and back without losing its value or its kind.
    EXPECT_EQ(built.validation().minVal(), json::Value(1.5));
    EXPECT_EQ(built.validation().defaultValue()->floatVal(), 0.25);
    // Not shown, so they come back as loaded rather than at their defaults.
    EXPECT_TRUE(built.nameIsRedirectMatch());
    EXPECT_EQ(built.postalMatchType(), 3);
}

TEST_F(FieldRules, TheOpenersCheckHasTheLastWord)
{
    std::vector<std::string> askedFor;
    std::string candidateName;
    // The opener passes this check in. It gets the field as it would be saved and the name it was
    // loaded under; any text it returns refuses the field and is shown in a box, while an empty
    // one lets it through.
    auto check = [&](const Cfg::ExtractField& candidate, const std::string& name) {
        askedFor.push_back(name);
        candidateName = candidate.name();
        return candidate.priority() == 1 ? QStringLiteral("Conflict!") : QString();
    };
    {
        R rules(customField(), false, check);
        // Priority 1 is what the check above objects to, and it also makes the field an address.
        rules.values().priority = 1;
        rules.values().name = QStringLiteral("Street");
        const R::Outcome outcome = rules.ok(*prompts, nullptr, {});
        EXPECT_FALSE(outcome.accepted);
        // Other refusals name a control to go to, but a conflict found by the opener belongs to
        // none.
        EXPECT_EQ(outcome.focus, R::NO_FOCUS);
        EXPECT_EQ(texts(), QStringList{QStringLiteral("Conflict!")});
        EXPECT_EQ(captions(), QStringList{R::VALUE_ERROR});
        // The check sees the fixed field: an address name is lower-cased.
        EXPECT_EQ(candidateName, "street");
    }
    // The base has a name here too, but a new field has no earlier name, so the check is asked
    // with an empty one.
    R fresh(customField(), true, check);
    EXPECT_TRUE(fresh.ok(*prompts, nullptr, {}).accepted);
    // One call for each OK. The first name is "account" although the control said "Street" by
    // then.
    EXPECT_EQ(askedFor, (std::vector<std::string>{"account", ""}));
}

TEST_F(FieldRules, PriorityShowsByPurpose)
{
    // `item` is the entry of the priority list, or -1 when the priority has none and `text` is
    // shown instead.
    struct Case {
        int priority;
        int purpose;
        int item;
        const char* text;
        bool enabled;
    };
    // The purpose follows the sign: -1 gives 0, zero gives 1 and positive priorities give 2.
    // Priorities 1 and 5 are the entries 0 and 4, one less than their value. Priority 7 has no
    // entry, so it appears as text and can still be edited.
    const Case cases[] = {{-1, 0, -1, "-1", false}, {0, 1, -1, "0", false}, {1, 2, 0, "", true},
                          {5, 2, 4, "", true},      {7, 2, -1, "7", true}};
    for (const Case& c : cases) {
        R rules(zonetest::field(Object{{"name", "f"}, {"priority", c.priority}}), false, {});
        const R::PriorityShown shown = rules.priorityShown();
        EXPECT_EQ(rules.purposeIndex(), c.purpose) << c.priority;
        EXPECT_EQ(shown.item, c.item) << c.priority;
        EXPECT_EQ(shown.text, QString::fromUtf8(c.text)) << c.priority;
        EXPECT_EQ(shown.enabled, c.enabled) << c.priority;
    }
    R rules(customField(), false, {});
    // Choosing the address purpose starts at priority 1, and going back to purpose 1 resets it to
    // 0 and locks the control.
    rules.purposeChanged(2);
    EXPECT_EQ(rules.values().priority, 1);
    rules.purposeChanged(1);
    EXPECT_EQ(rules.priorityShown().text, QStringLiteral("0"));
    EXPECT_FALSE(rules.priorityShown().enabled);
    // Text after the leading number is ignored, so a list entry such as "1 (lowest)" reads as 1,
    // and text without a number gives 0. Only the first pair names its type, and the list takes
    // its element type from it.
    for (const auto& [text, value] : {std::pair{"1 (lowest)", 1}, {"12", 12}, {"-1", -1}, {"x", 0}, {"", 0}})
        EXPECT_EQ(R::readPriority(QString::fromUtf8(text)), value) << text;
}

TEST_F(FieldRules, HandlersSetTheValidationControls)
{
    R rules(customField(), false, {});
    // A string field has no bounds, and without a validation expression there is nothing to clean
    // invalid values by; ignoring case is offered for it.
    EXPECT_FALSE(rules.states().minCheck);
    EXPECT_FALSE(rules.states().cleanInvalid);
    EXPECT_TRUE(rules.states().ignoreCase);

    rules.values().dataType = Cfg::FIELD_VALUE_INTEGER;
    // The handler works from the values, so the new type has to be stored before it is called.
    rules.dataTypeChanged();
    EXPECT_EQ(toUtf8(rules.values().match), Cfg::ExtractField::INTEGER_MATCH);
    EXPECT_TRUE(rules.states().minCheck && rules.states().maxCheck);
    // The type only makes the bound boxes available. An edit opens once its box is checked.
    EXPECT_FALSE(rules.states().minEdit || rules.values().minChecked);
    EXPECT_TRUE(rules.states().cleanInvalid);
    EXPECT_FALSE(rules.states().ignoreCase);
    // Checking a box fills in a starting text that suits the type: "0" for an integer, "0.0" for a
    // float and nothing for a date. Unchecking clears the text again.
    rules.minChecked(true);
    EXPECT_EQ(rules.values().minText, QStringLiteral("0"));
    EXPECT_TRUE(rules.states().minEdit);
    rules.minChecked(false);
    EXPECT_TRUE(rules.values().minText.isEmpty());
    EXPECT_FALSE(rules.states().minEdit);

    rules.values().dataType = Cfg::FIELD_VALUE_FLOAT;
    rules.dataTypeChanged();
    rules.maxChecked(true);
    EXPECT_EQ(rules.values().maxText, QStringLiteral("0.0"));
    rules.values().dataType = Cfg::FIELD_VALUE_DATE;
    rules.dataTypeChanged();
    rules.minChecked(true);
    EXPECT_TRUE(rules.values().minText.isEmpty());
    EXPECT_TRUE(rules.states().minEdit);

    // One call sets up the whole page count field: the mark, the integer type and both bounds with
    // their boxes. The type is still the date from above, so the handler has to replace it.
    rules.letterPagesChosen();
    EXPECT_EQ(rules.values().mark, Cfg::LETTER_SEPARATOR_LETTER_PAGES);
    EXPECT_EQ(rules.values().dataType, Cfg::FIELD_VALUE_INTEGER);
    EXPECT_EQ(rules.values().minText, QStringLiteral("1"));
    EXPECT_EQ(rules.values().maxText, QStringLiteral("1998"));
    EXPECT_TRUE(rules.values().minChecked && rules.values().maxChecked);

    rules.values().match.clear();
    rules.matchEdited();
    // The type is still integer here, so this state follows the validation expression and not the
    // type alone.
    EXPECT_FALSE(rules.states().cleanInvalid);
    rules.values().dataType = Cfg::FIELD_VALUE_STRING;
    // For a string field, extra spaces can be ignored when letters are compared but not when the
    // first value is kept. groupingChanged() works this out from the stored type and grouping, so
    // both are set before the call.
    rules.values().grouping = Cfg::IGNORE_ON_GROUP_KEEP_FIRST + R::GROUPING_OFFSET;
    rules.groupingChanged();
    EXPECT_FALSE(rules.states().ignoreExtraSpaces);
    rules.values().grouping = Cfg::IGNORE_ON_GROUP_COMPARE + R::GROUPING_OFFSET;
    rules.groupingChanged();
    EXPECT_TRUE(rules.states().ignoreExtraSpaces);
}

TEST_F(FieldRules, TestsNeedAGoodExpression)
{
    R rules(customField(), false, {});
    // Filled in by prepareValidationTest; the test reads it only after a call that returned true.
    std::string expression;
    // An empty expression is allowed in the field, but there is nothing to test with it, so the
    // user gets a note and the call still returns false.
    EXPECT_FALSE(rules.prepareValidationTest(*prompts, nullptr, {}, expression));
    EXPECT_EQ(texts(), QStringList{QStringLiteral("It is valid to have empty validation regular expression.")});
    rules.values().match = QStringLiteral("(x");
    EXPECT_FALSE(rules.prepareValidationTest(*prompts, nullptr, {}, expression));
    // Boxes add up within this test, so the newest is the last. The test buttons use a prefix of
    // their own, not the one OK puts before the same errors.
    EXPECT_TRUE(texts().last().startsWith(QStringLiteral("Invalid validation regular expression.\n\n")));
    rules.values().match = QStringLiteral("\\S+ä");
    ASSERT_TRUE(rules.prepareValidationTest(*prompts, nullptr, {}, expression));
    // The expression is handed over as UTF-8, so the umlaut takes two bytes.
    EXPECT_EQ(expression, "\\S+ä");

    rules.values().extract = QStringLiteral("[");
    // A bad expression gives null, so callers have to check before they run the test.
    EXPECT_EQ(rules.prepareExtractionTest(*prompts, nullptr, {}), nullptr);
    EXPECT_TRUE(texts().last().startsWith(QStringLiteral("Invalid extraction regular expression.\n\n")));
    rules.values().extract = QStringLiteral("(?<VAL>a)");
    const Cfg::ExtractField* tested = rules.prepareExtractionTest(*prompts, nullptr, {});
    ASSERT_NE(tested, nullptr);
    EXPECT_EQ(tested->strRegex(), "(?<VAL>a)");
    // The extraction test's field is rebuilt in place by the next build.
    rules.values().extract = QStringLiteral("(?<VAL>b)");
    // The same pointer comes back with new contents. The rules keep the field, so a caller must
    // neither delete it nor expect it to stay as it was after another call.
    EXPECT_EQ(rules.prepareExtractionTest(*prompts, nullptr, {}), tested);
    EXPECT_EQ(tested->strRegex(), "(?<VAL>b)");
}

} // namespace

// The three expression tests: extraction on typed text, validation of typed text and
// the preset title match.
#include "preview/shell/controls/PatternCheck.h"
#include "preview/wizard/zones/ExpressionTests.h"
#include "preview/wizard/zones/tests/ZonesTestSupport.h"

namespace {

using json::Object;

// Fixture for the extraction runs. run hands its own copy of output to runExtraction, so the text
// passed in as the old output shows afterwards whether a run replaced it, emptied it or left it
// alone.
class TryExtraction : public zonetest::WithPrompts {
protected:
    // The output and the box of one run.
    std::pair<QString, QString> run(const Cfg::ExtractField& f, const QString& input, QString output = {})
    {
        // Installed anew for each run, because several tests call run more than once and the
        // caption check below expects exactly one box.
        prompts = vltest::ScriptedPrompts::install();
        ExpressionTests::runExtraction(f, input, output, *prompts, nullptr);
        EXPECT_EQ(captions(), QStringList{ExpressionTests::EXTRACTION_CAPTION});
        return {output, texts().value(0)};
    }
};

const QString EXTRACTED = QStringLiteral("Value extracted successfully.");
const QString FAILED = QStringLiteral("Value extraction failed.\r\nPlease amend your regular expression or test data.");

TEST_F(TryExtraction, LineBreaksAreLineFeedsInsideAndCrLfOutside)
{
    // The expression ends its lines with a bare line feed and sees no carriage return.
    const Cfg::ExtractField address = zonetest::field(
        Object{{"name", "postal"}, {"value_extract", R"(\AAddress\n(?<VAL>([^\r\n]+\n){1,3}[^\r\n]+)\z)"}});
    // The typed CR LF pairs reach the expression as single line feeds; with a carriage return left
    // in, Address\n would not match. The repeated group then takes Ann Smith and 1 High Street,
    // the last part takes Town 2000, and the value gets its CR LF back on the way to the output.
    const auto [output, box] =
        run(address, QStringLiteral("Address\r\nAnn Smith\r\n1 High Street\r\nTown 2000"), QStringLiteral("old"));
    EXPECT_EQ(box, EXTRACTED);
    EXPECT_EQ(output, QStringLiteral("Ann Smith\r\n1 High Street\r\nTown 2000"));
    EXPECT_EQ(Cfg::ExtractField::DefPostal().name(), "postal");
    const auto [postal, postalBox] = run(Cfg::ExtractField::DefPostal(), QStringLiteral("Ann Smith\r\nTown 2000"));
    EXPECT_EQ(postalBox, EXTRACTED);
    EXPECT_EQ(postal, QStringLiteral("Ann Smith\r\nTown 2000"));
}

TEST_F(TryExtraction, ADefaultValueIsNoExtraction)
{
    const Cfg::ExtractField withDefault = zonetest::field(
        Object{{"name", "ref"}, {"value_extract", R"(^Ref: (?<VAL>\S+)$)"}, {"default_value", "none"}});
    // Neither the default "none" nor the previous output may stand in for a missing match: the run
    // reports failure and empties the output.
    const auto [output, box] = run(withDefault, QStringLiteral("nothing to see"), QStringLiteral("old"));
    EXPECT_EQ(box, FAILED);
    EXPECT_TRUE(output.isEmpty());
    // The reference stands on the second of three lines, so ^ and $ have to match at line breaks,
    // not just at the ends of the text.
    const auto [found, foundBox] = run(withDefault, QStringLiteral("x\r\nRef: AB12\r\ny"));
    EXPECT_EQ(foundBox, EXTRACTED);
    EXPECT_EQ(found, QStringLiteral("AB12"));
    // An expression that the library gives up on extracts nothing either.
    const Cfg::ExtractField expensive =
        zonetest::field(Object{{"name", "mark"}, {"value_extract", R"((.*\n)*.*(?<VAL>__m__)(.*\n)*.*)"}});
    QString text;
    for (int line = 0; line < 60; ++line)
        text += QStringLiteral("some words on a line of zone text %1\r\n").arg(line) +
                (line == 30 ? QStringLiteral("__m__\r\n") : QString());
    EXPECT_EQ(run(expensive, text).second, FAILED);
}

TEST_F(TryExtraction, BadExpressionsShowTheModelsText)
{
    const std::pair<const char*, const char*> cases[] = {
        {"^Ref: (\\S+)$", "Invalid regular expression. Regular expression missing named value group"},
        {"(?<VAL>x", "Invalid regular expression. "},
    };
    // Unlike a failed match, a refused expression leaves the output as it was. Only the start of
    // the box is compared, so the wording that follows it is left open.
    for (const auto& [expression, start] : cases) {
        const auto [output, box] =
            run(zonetest::field(Object{{"name", "f"}, {"value_extract", expression}}), QStringLiteral("x"),
                QStringLiteral("kept"));
        EXPECT_TRUE(box.startsWith(QString::fromUtf8(start))) << box.toStdString();
        EXPECT_EQ(output, QStringLiteral("kept"));
    }
}

TEST_F(TryExtraction, TextThatIsNoWellFormedUnicodeIsReadWithReplacements)
{
    // A lone surrogate typed into the edit cannot become UTF-8; it is read as U+FFFD.
    const Cfg::ExtractField f = zonetest::field(Object{{"name", "f"}, {"value_extract", R"(Ref: (?<VAL>\S+))"}});
    // \S+ accepts the replacement character, so the value runs across it from A to B instead of
    // ending at A.
    const auto [output, box] = run(f, QStringLiteral("Ref: A") + QChar(0xD800) + QStringLiteral("B"));
    EXPECT_EQ(box, EXTRACTED);
    EXPECT_EQ(output, QStringLiteral("A") + QChar(0xFFFD) + QStringLiteral("B"));
}

class TryValidation : public zonetest::WithPrompts {};

TEST_F(TryValidation, TheWholeTextMustMatch)
{
    struct Case {
        const char* expression;
        const char* text;
        bool valid;
    };
    // \d{3} on 1234 fails because a match on 123 alone is not enough. The address pattern just
    // reaches its minimum of two lines: Ann Smith ends at the line feed and Town at the end of the
    // text. The unclosed bracket does not compile and gives the same alert as a mismatch.
    const Case cases[] = {
        {"", "anything\r\nat all", true},
        {"\\d{3}", "123", true},
        {"\\d{3}", "1234", false},
        {"a\\nb", "a\r\nb", true},
        {"(.{1,72}(\\n|$)){2,7}", "Ann Smith\r\nTown", true},
        {"(", "x", false},
    };
    for (const Case& c : cases) {
        const std::string expression = c.expression;
        PatternCheck check(&expression);
        prompts = vltest::ScriptedPrompts::install();
        ExpressionTests::reportValidation(check.matches(QString::fromUtf8(c.text)), QStringLiteral("Alert!"),
                                          *prompts, nullptr);
        EXPECT_EQ(texts(), QStringList{c.valid ? QStringLiteral("Test Successful.") : QStringLiteral("Alert!")})
            << c.expression << " on " << c.text;
        EXPECT_EQ(captions(), QStringList{ExpressionTests::VALIDATION_CAPTION});
    }
}

TEST(TryTitleMatch, TextsQuoteTitleAndPattern)
{
    const std::pair<const char*, const char*> matched[] = {
        {".*", ""},
        {"invoice \\d+", "INVOICE 42"},
        {"Brief an .*", "Brief an Müller"},
    };
    // Both values go into one arg call, which fills the placeholders in a single pass, so a %2
    // inside a title would not be replaced in turn.
    for (const auto& [pattern, title] : matched)
        EXPECT_EQ(ExpressionTests::titleMatchText(QString::fromUtf8(pattern), QString::fromUtf8(title)),
                  QStringLiteral("Title \"%1\" matched by \"%2\".")
                      .arg(QString::fromUtf8(title), QString::fromUtf8(pattern)));
    // The pattern has to cover the whole title, though in any letter case; finding invoice at its
    // start is not a match.
    EXPECT_EQ(ExpressionTests::titleMatchText(QStringLiteral("invoice"), QStringLiteral("invoice 42")),
              QStringLiteral("Failed to match title \"invoice 42\" with \"invoice\"."));
    const QString bad = ExpressionTests::titleMatchText(QStringLiteral("(unbalanced"), QStringLiteral("t"));
    EXPECT_TRUE(bad.startsWith(QStringLiteral("Invalid regular expression \"(unbalanced\". "))) << bad.toStdString();
    EXPECT_GT(bad.size(), QStringLiteral("Invalid regular expression \"(unbalanced\". ").size());
}

} // namespace

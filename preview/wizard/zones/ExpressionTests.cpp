/*
 * Runs an extraction field, or a title pattern, on sample text and words the result for the user.
 * Extraction converts the line breaks on the way in and back on the way out, and each way it can
 * end shows one box. The validation report only shows a verdict reached by the caller, while the
 * title match returns its sentence and shows nothing itself.
 */
#include "preview/wizard/zones/ExpressionTests.h"

#include "preview/qtmfc/Prompts.h"
#include "preview/shell/StringConv.h"
#include "servicelib/cfg/ExtractField.h"
#include "servicelib/cfg/ExtractPreset.h"

#include <exception>

namespace ExpressionTests {

namespace {

const QString CRLF = QStringLiteral("\r\n");
const QString LF = QStringLiteral("\n");

} // namespace

void runExtraction(const Cfg::ExtractField& field, const QString& input, QString& output, qtmfc::Prompts& prompts,
                   QWidget* parent)
{
    QString text = input;
    // The field sees "a\nb" where the edit holds "a\r\nb"; the opposite replacement below restores
    // the edit's form in the extracted value.
    text.replace(CRLF, LF);
    std::string utf8 = toUtf8(text);
    std::shared_ptr<Cfg::ExtractedField> value;
    try {
        value = field.extractField(utf8, {});
    } catch (const std::exception& e) {
        prompts.show({EXTRACTION_CAPTION, QStringLiteral("Invalid regular expression. ") + fromUtf8(e.what()),
                      qtmfc::PromptIcon::Error},
                     parent);
        return;
    }
    // A fresh extraction is not validated yet; anything else is the field's default or
    // the rejection of a match that is too wide.
    if (!value || value->valueType() != Cfg::ExtractedField::NOT_VALIDATED) {
        prompts.show({EXTRACTION_CAPTION,
                      QStringLiteral("Value extraction failed.\r\nPlease amend your regular expression or test data."),
                      qtmfc::PromptIcon::Warning},
                     parent);
        // Unlike the exception path above, which returns with the previous output still in place,
        // a run without a match removes it.
        output.clear();
        return;
    }
    output = fromUtf8(value->valueToStr());
    output.replace(LF, CRLF);
    prompts.show({EXTRACTION_CAPTION, QStringLiteral("Value extracted successfully."), qtmfc::PromptIcon::Information},
                 parent);
}

// A failed validation gets a warning icon, not the error icon that a bad expression gets in the
// extraction test.
void reportValidation(bool valid, const QString& failureText, qtmfc::Prompts& prompts, QWidget* parent)
{
    prompts.show({VALIDATION_CAPTION, valid ? QStringLiteral("Test Successful.") : failureText,
                  valid ? qtmfc::PromptIcon::Information : qtmfc::PromptIcon::Warning},
                 parent);
}

QString titleMatchText(const QString& pattern, const QString& title)
{
    const QString q = QStringLiteral("\"");
    try {
        // An invalid pattern leaves the match by exception, so it ends in the third sentence below
        // and is not mistaken for a title that fails to match.
        if (Cfg::ExtractPreset::match(toUtf8(pattern), toUtf8(title)))
            return QStringLiteral("Title ") + q + title + QStringLiteral("\" matched by \"") + pattern +
                   QStringLiteral("\".");
        return QStringLiteral("Failed to match title \"") + title + QStringLiteral("\" with \"") + pattern +
               QStringLiteral("\".");
    } catch (const std::exception& e) {
        return QStringLiteral("Invalid regular expression \"") + pattern + QStringLiteral("\". ") + fromUtf8(e.what());
    }
}

} // namespace ExpressionTests

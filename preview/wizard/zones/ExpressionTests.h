#pragma once

#include <QString>

#include <string>

class QWidget;

namespace Cfg {
class ExtractField;
}
namespace qtmfc {
class Prompts;
}

// What the three expression test dialogs do with their input, free of widgets. Texts
// come from multi-line edits with "\r\n" line breaks; every box goes to prompts.
namespace ExpressionTests {

inline const QString EXTRACTION_CAPTION = QStringLiteral("Test Extraction Expression");
inline const QString VALIDATION_CAPTION = QStringLiteral("Test Validation Expression");
inline const QString TITLE_CAPTION = QStringLiteral("Title Match Test");

// Runs the field on the input (its line breaks as single line feeds) and shows the
// result's box; output becomes the extracted value with "\r\n" line breaks, or empty
// when nothing was extracted. A default value is not an extraction: the test fails
// unless the expression itself found a value. A bad expression leaves output alone.
void runExtraction(const Cfg::ExtractField& field, const QString& input, QString& output, qtmfc::Prompts& prompts,
                   QWidget* parent);

// The validation test's box for a text the edit's check judged.
void reportValidation(bool valid, const QString& failureText, qtmfc::Prompts& prompts, QWidget* parent);

// The preset match test's box text for a pattern (compiled ignoring case) and a title.
QString titleMatchText(const QString& pattern, const QString& title);

} // namespace ExpressionTests

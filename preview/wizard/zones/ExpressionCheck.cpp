/*
 * Mends and compiles the regular expressions typed in the editors. run() first lets the scanner
 * rewrite or report groups that are costly to match, then compiles the text as it stands after
 * that, so a compile error concerns the rewritten expression. The boxes about costly groups do not
 * fail the check; a compile error does. Compiling goes through a strict conversion to UTF-8, and a
 * failure of either step arrives as an exception whose text becomes the error shown.
 */
#include "preview/wizard/zones/ExpressionCheck.h"

#include "preview/qtmfc/Prompts.h"
#include "preview/wizard/zones/ExpressionScan.h"
#include "servicelib/cfg/UnicodeRegex.h"

#include <unicode/ustring.h>
#include <unicode/utypes.h>

#include <stdexcept>
#include <vector>

const QString ExpressionCheck::WARNING_CAPTION = QStringLiteral("Regualr Expression Warning");
const QString ExpressionCheck::ERROR_CAPTION = QStringLiteral("Regualr Expression Error");
const QString ExpressionCheck::REPLACED_TEXT =
    QStringLiteral("Found very expensive expression like (\\n|.)* and automatically replaced it with equivalent one.");
const QString ExpressionCheck::EXPENSIVE_TEXT =
    QStringLiteral("Found expression like (\\n|.)* which is very expensive to match. Please consider optimizing it.");

namespace {

// UTF-16 to UTF-8 through UTF-32 with ICU's strict conversion: a lone surrogate throws
// the conversion's error name.
std::string strictUtf8(const QString& text)
{
    const auto* units = reinterpret_cast<const UChar*>(text.utf16());
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // The first call only measures: with no room ICU reports an overflow and the length in code
    // points, 2 for a letter followed by a surrogate pair (3 units). The overflow status has to be
    // reset before the second call, because ICU functions do nothing when entered with a failure
    // status.
    u_strToUTF32(nullptr, 0, &length, units, static_cast<int32_t>(text.size()), &status);
    if (status == U_BUFFER_OVERFLOW_ERROR)
        status = U_ZERO_ERROR;
    // One element more than measured leaves room for ICU's terminating zero.
    std::vector<UChar32> codePoints(static_cast<std::size_t>(length) + 1);
    if (U_SUCCESS(status))
        u_strToUTF32(codePoints.data(), static_cast<int32_t>(codePoints.size()), &length, units,
                     static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status))
        throw std::runtime_error(u_errorName(status));
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints.data()), length).toStdString();
}

} // namespace

std::optional<std::string> expressionCompileError(const QString& expression)
{
    try {
        Cfg::compileUnicodeRegex(strictUtf8(expression));
        return std::nullopt;
    } catch (const std::exception& e) {
        return std::string(e.what());
    }
}

bool ExpressionCheck::run(QString& text, const QString& errorPrefix, const std::function<void()>& refreshView)
{
    if (text.isEmpty())
        return true;
    rewrite(text, refreshView);
    return compiles(text, errorPrefix);
}

void ExpressionCheck::rewrite(QString& text, const std::function<void()>& refreshView)
{
    ExpressionScan scan = scanExpensiveGroups(text.toStdU16String());
    bool changed = false;
    for (ExpressionScan::Finding finding : scan.findings) {
        const bool replaced = finding == ExpressionScan::Finding::Replaced;
        // scan.text already holds all the rewrites, so the text is replaced once, at the first
        // Replaced finding: "(\n|.)*x(.|\n)+" is ".*x.+" before the first box, and the second box
        // changes nothing more.
        if (replaced && !changed) {
            // The user sees the mended expression behind the box that explains it.
            text = QString::fromStdU16String(scan.text);
            changed = true;
            if (refreshView)
                refreshView();
        }
        prompts_.show({WARNING_CAPTION, replaced ? REPLACED_TEXT : EXPENSIVE_TEXT, qtmfc::PromptIcon::Warning},
                      parent_);
    }
}

bool ExpressionCheck::compiles(const QString& text, const QString& errorPrefix)
{
    const std::optional<std::string> error = expressionCompileError(text);
    if (!error)
        return true;
    prompts_.show({ERROR_CAPTION, errorPrefix + QString::fromStdString(*error), qtmfc::PromptIcon::Error}, parent_);
    return false;
}

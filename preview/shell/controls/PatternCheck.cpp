/*
 * Matches whole texts against a pattern that its owner may change at any time, compiling it on
 * first use and keeping the result until the pattern text differs. A QString goes through matches,
 * which converts it for matchesUtf8, and that one gets the regex from compiled.
 */
#include "preview/shell/controls/PatternCheck.h"

#include "preview/shell/StringConv.h"
#include "servicelib/cfg/UnicodeRegex.h"

#include <stdexcept>

const QColor PatternCheck::NORMAL_TEXT(0, 0, 0);
const QColor PatternCheck::INVALID_TEXT(255, 11, 11);

PatternCheck::~PatternCheck() = default;

// Dereferences pattern_, so callers rule out a null pattern first.
const Cfg::UnicodeRegex* PatternCheck::compiled()
{
    if (!compiledOnce_ || compiledText_ != *pattern_) {
        // Stored before the attempt, so a pattern that fails to compile is not tried again at each
        // check.
        compiledText_ = *pattern_;
        compiledOnce_ = true;
        try {
            regex_ = Cfg::compileUnicodeRegex(compiledText_);
        } catch (const std::exception&) {
            // A syntax error or a pattern that is no UTF-8: nothing matches it.
            regex_.reset();
        }
    }
    return regex_.get();
}

bool PatternCheck::patternCompiles()
{
    return !pattern_ || pattern_->empty() || compiled() != nullptr;
}

bool PatternCheck::matchesUtf8(const std::string& text)
{
    if (!pattern_ || pattern_->empty())
        return true;
    const Cfg::UnicodeRegex* regex = compiled();
    if (!regex)
        return false;
    try {
        return boost::u32regex_match(text, regex->re);
    } catch (const std::exception&) {
        // The library's complexity or memory limit: the text is treated as not matching.
        return false;
    }
}

bool PatternCheck::matches(const QString& text)
{
    if (!pattern_ || pattern_->empty())
        return true;
    QString unix = text;
    unix.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return matchesUtf8(toUtf8(unix));
}

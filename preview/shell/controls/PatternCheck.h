#pragma once

#include <QColor>
#include <QString>

#include <memory>
#include <string>

namespace Cfg {
struct UnicodeRegex;
}

// Whether a text matches the whole of an owner's pattern (UTF-8, Perl syntax over Unicode
// code points). The pattern is read through the owner's pointer at each check and
// compiled again only when its text changed since the last check.
//
// An empty (or missing) pattern accepts every text. A pattern that does not compile, and
// a match that the regex library gives up on (its complexity limit), count as no match:
// the owners check their patterns before they use them, so such a pattern only ever
// reaches this class by mistake and must not take the window down.
class PatternCheck {
public:
    // The colours of a text that matches, and of one that does not.
    static const QColor NORMAL_TEXT;  // RGB(0, 0, 0)
    static const QColor INVALID_TEXT; // RGB(255, 11, 11)

    explicit PatternCheck(const std::string* pattern = nullptr) : pattern_(pattern) {}
    PatternCheck(const PatternCheck&) = delete;
    PatternCheck& operator=(const PatternCheck&) = delete;
    ~PatternCheck();

    // The owner keeps the string alive while this check is in use; null: no pattern.
    void setPattern(const std::string* pattern) { pattern_ = pattern; }
    const std::string* pattern() const noexcept { return pattern_; }

    // Each "\r\n" is read as "\n" before the text is matched.
    bool matches(const QString& text);
    // The same for a text already in UTF-8 with single line feeds.
    bool matchesUtf8(const std::string& text);

    // Whether the current pattern compiled (true for an empty one).
    bool patternCompiles();

private:
    // The compiled form of *pattern_, rebuilt when the text differs from compiledText_.
    const Cfg::UnicodeRegex* compiled();

    const std::string* pattern_;
    std::string compiledText_;
    bool compiledOnce_ = false;
    std::shared_ptr<const Cfg::UnicodeRegex> regex_;
};

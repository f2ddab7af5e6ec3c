#pragma once

#include <QString>

#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace qtmfc {
class Prompts;
}

// The compile error of an expression typed in an editor (Perl syntax over Unicode code
// points, case-sensitive, the library's default options), or nothing when it compiles.
// A lone surrogate is reported with the Unicode library's strict conversion error.
std::optional<std::string> expressionCompileError(const QString& expression);

// The check every editor runs on an expression before it uses it. An empty text passes.
// Groups that match any character including a line break are rewritten where the plain
// form allows it (the text is changed in place and refreshView runs before the box) or
// reported; then the expression is compiled. A compile error shows errorPrefix followed
// by the error and answers false. Every box goes through prompts.
class ExpressionCheck {
public:
    static const QString WARNING_CAPTION; // "Regualr Expression Warning"
    static const QString ERROR_CAPTION;   // "Regualr Expression Error"
    static const QString REPLACED_TEXT;
    static const QString EXPENSIVE_TEXT;

    ExpressionCheck(qtmfc::Prompts& prompts, QWidget* parent) : prompts_(prompts), parent_(parent) {}

    bool run(QString& text, const QString& errorPrefix, const std::function<void()>& refreshView);

private:
    // Scans and rewrites text; shows one box per group found.
    void rewrite(QString& text, const std::function<void()>& refreshView);
    bool compiles(const QString& text, const QString& errorPrefix);

    qtmfc::Prompts& prompts_;
    QWidget* parent_;
};

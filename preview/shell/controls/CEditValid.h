#pragma once

#include "preview/shell/controls/PatternCheck.h"

#include <QColor>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <string>

// Edit controls that draw their text red while it does not match the whole of the
// owner's pattern (see PatternCheck) and black otherwise; the check runs on each change of
// the text. The owner sets the pattern pointer when it creates the control and keeps the
// string alive while the control lives; after changing the string it calls revalidate.

// A single-line edit.
class CEditValid : public QLineEdit {
    Q_OBJECT
public:
    explicit CEditValid(QWidget* parent = nullptr, const std::string* pattern = nullptr);

    void setPattern(const std::string* pattern);
    // Checks the current text again and sets its colour.
    void revalidate();

    bool isTextValid() const noexcept { return valid_; }
    const QColor& textColor() const noexcept { return valid_ ? PatternCheck::NORMAL_TEXT : PatternCheck::INVALID_TEXT; }

private:
    PatternCheck check_;
    bool valid_ = true;
};

// The multi-line form; its line breaks are matched as single line feeds.
class CEditValidMulti : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CEditValidMulti(QWidget* parent = nullptr, const std::string* pattern = nullptr);

    void setPattern(const std::string* pattern);
    void revalidate();

    bool isTextValid() const noexcept { return valid_; }
    const QColor& textColor() const noexcept { return valid_ ? PatternCheck::NORMAL_TEXT : PatternCheck::INVALID_TEXT; }

private:
    PatternCheck check_;
    bool valid_ = true;
};

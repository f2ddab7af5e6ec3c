#pragma once

#include "preview/shell/controls/PatternCheck.h"

#include <QColor>
#include <QLineEdit>
#include <QPlainTextEdit>

#include <string>
#include <type_traits>

// Sets the text colour of a check's result. Only a change of colour touches the palette,
// which relayouts the control.
void showPatternValidity(QWidget& edit, bool valid);

// Edit controls that draw their text red while it does not match the whole of the
// owner's pattern (see PatternCheck) and black otherwise; the check runs on each change of
// the text. The owner sets the pattern pointer when it creates the control and keeps the
// string alive while the control lives; after changing the string it calls revalidate.
template <class EditBase>
class ValidatingEdit : public EditBase {
public:
    explicit ValidatingEdit(QWidget* parent = nullptr, const std::string* pattern = nullptr)
        : EditBase(parent), check_(pattern)
    {
        QObject::connect(this, &EditBase::textChanged, this, [this] { revalidate(); });
        revalidate();
    }

    void setPattern(const std::string* pattern)
    {
        check_.setPattern(pattern);
        revalidate();
    }

    // Checks the current text again and sets its colour.
    void revalidate()
    {
        if constexpr (std::is_same_v<EditBase, QPlainTextEdit>)
            valid_ = check_.matches(this->toPlainText());
        else
            valid_ = check_.matches(this->text());
        showPatternValidity(*this, valid_);
    }

    bool isTextValid() const noexcept { return valid_; }
    const QColor& textColor() const noexcept { return valid_ ? PatternCheck::NORMAL_TEXT : PatternCheck::INVALID_TEXT; }

private:
    PatternCheck check_;
    bool valid_ = true;
};

// A single-line edit.
class CEditValid : public ValidatingEdit<QLineEdit> {
public:
    using ValidatingEdit::ValidatingEdit;
};

// The multi-line form; its line breaks are matched as single line feeds.
class CEditValidMulti : public ValidatingEdit<QPlainTextEdit> {
public:
    using ValidatingEdit::ValidatingEdit;
};

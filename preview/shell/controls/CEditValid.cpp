#include "preview/shell/controls/CEditValid.h"

#include <QPalette>

namespace {

// Repaints only when the colour changes: a palette change relayouts the control.
void showValidity(QWidget& edit, bool valid)
{
    const QColor& colour = valid ? PatternCheck::NORMAL_TEXT : PatternCheck::INVALID_TEXT;
    QPalette palette = edit.palette();
    if (palette.color(QPalette::Active, QPalette::Text) == colour &&
        palette.color(QPalette::Inactive, QPalette::Text) == colour)
        return;
    palette.setColor(QPalette::Active, QPalette::Text, colour);
    palette.setColor(QPalette::Inactive, QPalette::Text, colour);
    edit.setPalette(palette);
}

} // namespace

CEditValid::CEditValid(QWidget* parent, const std::string* pattern) : QLineEdit(parent), check_(pattern)
{
    connect(this, &QLineEdit::textChanged, this, &CEditValid::revalidate);
    revalidate();
}

void CEditValid::setPattern(const std::string* pattern)
{
    check_.setPattern(pattern);
    revalidate();
}

void CEditValid::revalidate()
{
    valid_ = check_.matches(text());
    showValidity(*this, valid_);
}

CEditValidMulti::CEditValidMulti(QWidget* parent, const std::string* pattern) : QPlainTextEdit(parent), check_(pattern)
{
    connect(this, &QPlainTextEdit::textChanged, this, &CEditValidMulti::revalidate);
    revalidate();
}

void CEditValidMulti::setPattern(const std::string* pattern)
{
    check_.setPattern(pattern);
    revalidate();
}

void CEditValidMulti::revalidate()
{
    valid_ = check_.matches(toPlainText());
    showValidity(*this, valid_);
}

/*
 * Colours the text for active and inactive windows alike, so the mark stays when the window loses
 * activation; the disabled colour is left as it is.
 */
#include "preview/shell/controls/CEditValid.h"

#include <QPalette>

void showPatternValidity(QWidget& edit, bool valid)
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

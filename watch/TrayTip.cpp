/*
 * Shortens a long tip to 127 characters: 124 kept plus three dots.
 */
#include "watch/TrayTip.h"

QString trayTip(const QString& text)
{
    constexpr qsizetype kLongest = 127;
    constexpr qsizetype kKept = 124;
    if (text.size() <= kLongest)
        return text;
    return text.left(kKept) + QStringLiteral("...");
}

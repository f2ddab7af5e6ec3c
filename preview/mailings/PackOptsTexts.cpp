/*
 * Only the first bar splits: "A|b|c" gives label "A" and tip "b|c".
 */
#include "preview/mailings/PackOptsTexts.h"

namespace PackOptsTexts {

LabelAndTip splitDepAlias(const QString& alias)
{
    const qsizetype bar = alias.indexOf(QLatin1Char('|'));
    if (bar < 0)
        return {alias, QString()};
    return {alias.left(bar), alias.mid(bar + 1)};
}

} // namespace PackOptsTexts

/*
 * Turns a receipt time into cell text: 946684800 still gives an empty one, 946684801 a date.
 */
#include "preview/wizard/attach/ReceivedText.h"

#include <QDateTime>
#include <QLocale>

namespace complement {

QString receivedText(std::int64_t time)
{
    if (time <= FIRST_REAL_TIME)
        return {};
    return QLocale().toString(QDateTime::fromSecsSinceEpoch(time, Qt::LocalTime), QLocale::ShortFormat);
}

} // namespace complement

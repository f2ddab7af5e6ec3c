/*
 * Turns a stored schedule into editable texts and parses those texts back, with range checks and
 * messages for the user. opening() produces the Form a dialog starts from, the append functions
 * extend its ";"-separated lists, and apply() validates a Form and writes it to schedule_. The
 * local parsers differ in strictness: wholeNumber() refuses anything but digits and surrounding
 * blanks, while leadingInt() accepts trailing text. Weekdays and month days exclude each other, so
 * storing one kind clears the other.
 */
#include "preview/wizard/presets/DelaySubmitOptsRules.h"

#include <QStringList>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

// Both texts start with the number they stand for, which lets splitEnabled() read them with
// leadingInt(), while apply() matches them whole.
const QString DelaySubmitOptsRules::COUNT_ALL = QStringLiteral("0 - consolidate all");
const QString DelaySubmitOptsRules::COUNT_NONE = QStringLiteral("1 - do not consolidate");

namespace {

// The number a text starts with, as the C library's atoi reads it (leading blanks, an
// optional sign, then digits; 0 when there are none), held to the int range.
int leadingInt(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // The limit is tested after each digit, so the 64-bit value stays small enough not to
        // overflow, however long the text is.
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > std::numeric_limits<int>::max())
            return negative ? std::numeric_limits<int>::min() : std::numeric_limits<int>::max();
    }
    return static_cast<int>(negative ? -value : value);
}

// A whole number of plain digits (blanks around allowed) up to max; nothing otherwise.
std::optional<std::uint64_t> wholeNumber(const QString& text, std::uint64_t max)
{
    const QString t = text.trimmed();
    // The largest 64-bit value, 18446744073709551615, has 20 digits; toULongLong() reports the
    // 20-digit numbers that still do not fit.
    if (t.isEmpty() || t.size() > 20)
        return std::nullopt;
    for (QChar c : t)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    bool ok = false;
    const qulonglong value = t.toULongLong(&ok);
    if (!ok || value > max)
        return std::nullopt;
    return value;
}

// The pieces a ";" ends, and the one after the last ";" when it is not empty.
QStringList pieces(const QString& text)
{
    // split() returns at least one item even for empty text, so last() is valid. "3;15;" gives "3"
    // and "15", but "3;;15" keeps its empty middle piece, which apply() then refuses.
    QStringList list = text.split(u';');
    if (list.last().isEmpty())
        list.removeLast();
    return list;
}

QString quoted(const QString& prefix, const QString& piece)
{
    return prefix + QStringLiteral(" \"") + piece + QStringLiteral("\".");
}

} // namespace

DelaySubmitOptsRules::Form DelaySubmitOptsRules::opening() const
{
    Form form;
    const int count = schedule_.count();
    // Above 1 the number itself is shown, 1 and 0 get their list texts, and a negative count opens
    // empty, so OK is refused until one is entered.
    form.count = count > 1 ? QString::number(count) : count == 1 ? COUNT_NONE : count == 0 ? COUNT_ALL : QString();
    form.split = schedule_.consolidateUseExtrPreset();
    form.maxLetters = QString::number(schedule_.maxLetters());
    // Weekdays win if both sets are filled. Day numbers run from 1 to 7; others are skipped
    // because they would index outside weekDays.
    if (!schedule_.daysInWeek().empty()) {
        form.days = Days::Week;
        for (int day : schedule_.daysInWeek())
            if (day >= 1 && day <= 7)
                form.weekDays[static_cast<std::size_t>(day - 1)] = true;
    } else if (!schedule_.daysInMonth().empty()) {
        form.days = Days::Month;
        for (int day : schedule_.daysInMonth())
            form.monthDays += QString::number(day) + u';';
    }
    // Minutes since midnight become hour and minute: 510 gives "08:30;" and 1025 gives "17:05;".
    for (int minutes : schedule_.minutesInDay())
        form.times += QStringLiteral("%1:%2;")
                          .arg(minutes / 60, 2, 10, QLatin1Char('0'))
                          .arg(minutes % 60, 2, 10, QLatin1Char('0'));
    return form;
}

// leadingInt() reads the whole run of digits, so "10" leaves the check usable, as does empty text,
// which reads as 0.
bool DelaySubmitOptsRules::splitEnabled(const QString& countText) { return leadingInt(countText) != 1; }

namespace {

// Adds a missing separator first, so "3" with "15" becomes "3;15;". Duplicates are not filtered
// here; the sets in apply() merge them.
QString appendPiece(const QString& edit, const QString& piece)
{
    QString text = edit;
    if (!text.isEmpty() && !text.endsWith(u';'))
        text += u';';
    return text + piece + u';';
}

} // namespace

QString DelaySubmitOptsRules::appendMonthDay(const QString& edit, const QString& day)
{
    return day.isEmpty() ? edit : appendPiece(edit, day);
}

QString DelaySubmitOptsRules::appendTime(const QString& edit, const QString& hour, const QString& minute)
{
    return hour.isEmpty() || minute.isEmpty() ? edit : appendPiece(edit, hour + u':' + minute);
}

DelaySubmitOptsRules::Refusal DelaySubmitOptsRules::apply(const Form& form)
{
    // Whole numbers only: a leading-number reading would turn "-1" letters into 4294967295.
    const QString countText = form.count.trimmed();
    std::optional<std::uint64_t> count;
    if (countText == COUNT_ALL)
        count = 0;
    else if (countText == COUNT_NONE)
        count = 1;
    else
        count = wholeNumber(countText, static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()));
    if (!count)
        return {QStringLiteral("Count must be a whole number of 0 or more."), Field::Count};
    schedule_.setCount(static_cast<std::int32_t>(*count));
    // The split check may still be ticked while disabled, so its value is dropped for a count of
    // 1.
    schedule_.setConsolidateUseExtrPreset(*count != 1 && form.split);

    const std::optional<std::uint64_t> maxLetters = wholeNumber(form.maxLetters, std::numeric_limits<std::uint32_t>::max());
    if (!maxLetters)
        return {QStringLiteral("Max letters must be a whole number from 0 to 4294967295."), Field::MaxLetters};
    schedule_.setMaxLetters(static_cast<std::uint32_t>(*maxLetters));

    switch (form.days) {
    case Days::Week: {
        std::set<std::int32_t> days;
        for (std::size_t i = 0; i < form.weekDays.size(); ++i)
            if (form.weekDays[i])
                days.insert(static_cast<std::int32_t>(i + 1));
        if (days.empty())
            return {QStringLiteral("Please specify which day(s) of the week."), Field::WeekDays};
        schedule_.setDaysInWeek(std::move(days));
        schedule_.setDaysInMonth({});
        break;
    }
    case Days::Month: {
        std::set<std::int32_t> days;
        for (const QString& piece : pieces(form.monthDays)) {
            // Text after the number is ignored, so "15th" counts as 15; an empty or non-numeric
            // piece reads as 0 and is refused.
            const int day = leadingInt(piece);
            if (day < 1 || day > 31)
                return {quoted(QStringLiteral("Invalid month day specified"), piece), Field::MonthDays};
            days.insert(day);
        }
        if (days.empty())
            return {QStringLiteral("Please specify day(s) of the month."), Field::MonthDays};
        schedule_.setDaysInMonth(std::move(days));
        // Without this, old weekdays would remain and opening() would show them in place of the
        // month days.
        schedule_.setDaysInWeek({});
        break;
    }
    case Days::None:
        return {QStringLiteral("Please specify day(s) of the week or the month."), Field::WeekDays};
    }

    std::set<std::int32_t> minutes;
    for (const QString& piece : pieces(form.times)) {
        // A piece without a colon gets -1 and fails the range test. "8:5" is accepted as 8 * 60 +
        // 5 = 485, which opening() later writes as "08:05".
        const qsizetype colon = piece.indexOf(u':');
        const int hours = colon < 0 ? -1 : leadingInt(piece.left(colon));
        const int mins = colon < 0 ? -1 : leadingInt(piece.mid(colon + 1));
        if (hours < 0 || hours > 23 || mins < 0 || mins > 59)
            return {quoted(QStringLiteral("Invalid time specified"), piece), Field::Times};
        minutes.insert(hours * 60 + mins);
    }
    if (minutes.empty())
        return {QStringLiteral("Please specify submit time(s)."), Field::Times};
    schedule_.setMinutesInDay(std::move(minutes));
    return {};
}

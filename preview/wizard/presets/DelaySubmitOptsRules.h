#pragma once

#include "servicelib/cfg/DelayInfo.h"

#include <QString>

#include <array>
#include <set>

// What "Delay Submit Options" does with a mailing preset's submission schedule, free of
// widgets: the texts it opens with, the ">>" buttons' appending and the reading of OK,
// step by step into its own copy of the schedule.
class DelaySubmitOptsRules {
public:
    enum class Days { None, Week, Month };

    // The controls' contents.
    struct Form {
        QString count;
        bool split = false;
        QString maxLetters;
        Days days = Days::None;
        std::array<bool, 7> weekDays{}; // Monday first
        QString monthDays;              // "3;15;"
        QString times;                  // "08:30;17:05;"
    };

    // Which control a refused OK points at.
    enum class Field { None, Count, MaxLetters, WeekDays, MonthDays, Times };
    struct Refusal {
        QString text; // empty: accepted
        Field field = Field::None;
        explicit operator bool() const noexcept { return !text.isEmpty(); }
    };

    static const QString COUNT_ALL;  // item 0 of the count combo
    static const QString COUNT_NONE; // item 1

    explicit DelaySubmitOptsRules(const Cfg::DelayInfo& schedule) : schedule_(schedule) {}

    Form opening() const;

    // The split check is usable unless the count text's leading number is 1.
    static bool splitEnabled(const QString& countText);
    // The month day appended to the edit's text ("" leaves it).
    static QString appendMonthDay(const QString& edit, const QString& day);
    // The time appended to the edit's text; an empty hour or minute leaves it.
    static QString appendTime(const QString& edit, const QString& hour, const QString& minute);

    // Reads the form into the copy, in the order OK reads it; a refusal stops there,
    // keeping what the earlier steps stored.
    Refusal apply(const Form& form);

    const Cfg::DelayInfo& schedule() const noexcept { return schedule_; }

private:
    Cfg::DelayInfo schedule_;
};

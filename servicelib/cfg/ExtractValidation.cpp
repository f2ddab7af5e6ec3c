/*
 * Checks the text pulled out for a field against a pattern, turns it into a string, number or date
 * value, and marks the result valid or invalid. A factory builds one of three kinds of validator
 * from a JSON object, and each constructor reads its pattern, bounds and default from it. In
 * validate(), number and date texts go through pattern match, parsing and range test, while
 * strings need only the match. The regex is compiled on first use and kept with the validator.
 * serialize() writes the settings back under the same keys the constructors read, leaving out
 * default patterns and open bounds.
 */
#include "servicelib/cfg/ExtractField.h"

#include "servicelib/cfg/LocalTime.h"
#include "servicelib/cfg/UnicodeRegex.h"

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <stdexcept>
#include <type_traits>
#include <unordered_map>

namespace Cfg {

namespace {

// These two limits stand for an open end of a date range: every 64-bit time passes a comparison
// with them, and minVal() and maxVal() report them as an empty value.
constexpr std::int64_t TIME_LOWEST = std::numeric_limits<std::int64_t>::lowest();
constexpr std::int64_t TIME_HIGHEST = std::numeric_limits<std::int64_t>::max();

// Accepts ASCII digits only, independent of the locale, and unlike std::isdigit it takes a
// negative char without undefined behaviour.
bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// Changes only A to Z, so the bytes of multi-byte UTF-8 characters pass through untouched.
std::string asciiLower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Optional sign and digits from the start, saturating at the limits of long long;
// 0 when the text does not begin with a number.
long long leadingInteger(const std::string& text)
{
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Digits are added with the sign already applied, so the lowest long long is reached without
    // overflowing. "-42abc" goes 0, -4, -42 and stops at the letter.
    long long n = 0;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const int digit = text[i] - '0';
        // The builtins store a wrapped result in n when they overflow, so n must not be used after
        // that; the limit on the side of the sign is returned instead.
        if (__builtin_mul_overflow(n, 10, &n) || __builtin_add_overflow(n, negative ? -digit : digit, &n))
            return negative ? std::numeric_limits<long long>::lowest() : std::numeric_limits<long long>::max();
    }
    return n;
}

// The longest prefix of a decimal floating-point number: sign, digits, point, digits,
// exponent (only when digits follow it). Empty when there are no mantissa digits.
std::string leadingDecimal(const std::string& text)
{
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    // Counts the digits on both sides of the point together: "5." and ".5" are numbers, while "."
    // or "-" alone is not.
    std::size_t digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == '.') {
        ++i;
        for (; i < text.size() && isDigit(text[i]); ++i)
            ++digits;
    }
    if (digits == 0)
        return {};
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // The exponent is scanned with its own index, and i moves only once a digit is found. For
        // "12.5e+x" i stays at the "e" and the result is "12.5".
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    return text.substr(0, i);
}

// The "C" conventions whatever the process locale is (the desktop program sets the
// user's one).
double parseClassicDouble(const std::string& number)
{
    // Created once and kept for the life of the process, since building a locale for each number
    // would be wasteful.
    static const locale_t classic = newlocale(LC_ALL_MASK, "C", nullptr);
    const double d = strtod_l(number.c_str(), nullptr, classic);
    // strtod_l gives an infinity on overflow. Clamping to the largest finite value keeps the
    // result comparable with the bounds, whose open ends are those same finite limits.
    if (std::isinf(d))
        return d < 0 ? std::numeric_limits<double>::lowest() : std::numeric_limits<double>::max();
    return d;
}

// There is no general body: a new number type for ValidateNum needs its own specialization.
template <typename T>
T parseLeading(const std::string& text);

template <>
long long parseLeading<long long>(const std::string& text)
{
    return leadingInteger(text);
}

// The text is cut to a plain decimal first, so strtod_l never sees forms it would also accept,
// such as "inf", "nan" or hexadecimal; "0x1F" reads as 0.
template <>
double parseLeading<double>(const std::string& text)
{
    const std::string number = leadingDecimal(text);
    return number.empty() ? 0.0 : parseClassicDouble(number);
}

// A JSON real as a 64-bit integer: truncated toward zero, saturated at the limits.
long long truncateReal(double d)
{
    // NaN fails both comparisons below and would reach the cast, where its conversion is
    // undefined.
    if (std::isnan(d))
        return 0;
    if (d <= static_cast<double>(std::numeric_limits<long long>::lowest()))
        return std::numeric_limits<long long>::lowest();
    // The largest long long has no exact double and rounds up to 2^63, which no longer fits, so
    // equality must saturate too. In between, the cast drops the fraction: -2.9 becomes -2.
    if (d >= static_cast<double>(std::numeric_limits<long long>::max()))
        return std::numeric_limits<long long>::max();
    return static_cast<long long>(d);
}

// A date part: empty reads as -1, a text without a leading number as 0.
int readDatePart(const std::string& text)
{
    if (text.empty())
        return -1;
    // The value is clamped to int rather than cut, so a very long run of digits cannot wrap round
    // to a plausible day or year.
    const long long n = leadingInteger(text);
    if (n < std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    if (n > std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return static_cast<int>(n);
}

// A missing or empty pattern means the default one of the kind. Number and date validators
// therefore do not fall under the rule in valid() that an empty pattern accepts everything.
std::string valueMatchOr(const json::Object& obj, const char* fallback)
{
    std::string match = obj["value_match"].asStringSafe();
    return match.empty() ? std::string(fallback) : match;
}

// Returns the month counted from 0, as tm_mon wants it, or -1 for an unknown name. Full English
// names and three-letter forms are known, in either case.
int monthFromName(const std::string& text)
{
    static const std::unordered_map<std::string, int> months = {
        {"january", 0}, {"jan", 0},  {"february", 1}, {"feb", 1},  {"march", 2},     {"mar", 2},
        {"april", 3},   {"apr", 3},  {"may", 4},      {"june", 5}, {"jun", 5},       {"july", 6},
        {"jul", 6},     {"august", 7}, {"aug", 7},    {"september", 8}, {"sep", 8},  {"october", 9},
        {"oct", 9},     {"november", 10}, {"nov", 10}, {"december", 11}, {"dec", 11},
    };
    const auto it = months.find(asciiLower(text));
    return it == months.end() ? -1 : it->second;
}

} // namespace

// ---- Validation ----

ExtractField::Validation::~Validation() = default;

// The default is copied into an object of its own, so a clone shares no state with its source. The
// compiled regex is not taken over; the copy compiles its pattern when first needed.
ExtractField::Validation::Validation(const Validation& other)
    : default_(other.default_ ? std::make_shared<ExtractedField>(*other.default_) : nullptr),
      valueMatch_(other.valueMatch_)
{
}

// Packs the arguments into the JSON form that the constructors read, so both ways of creating a
// validator follow the same rules. Empty arguments are left out and so count as not set.
std::unique_ptr<ExtractField::Validation> ExtractField::Validation::create(FieldValueType type,
                                                                           const std::string& valueMatch,
                                                                           const json::Value& minVal,
                                                                           const json::Value& maxVal,
                                                                           const std::string& defaultValue,
                                                                           const ExtractField& field)
{
    json::Object obj{{"value_type", static_cast<int>(type)}};
    if (!valueMatch.empty())
        obj["value_match"] = valueMatch;
    if (!minVal.isEmpty())
        obj["value_min"] = minVal;
    if (!maxVal.isEmpty())
        obj["value_max"] = maxVal;
    if (!defaultValue.empty())
        obj["default_value"] = defaultValue;
    return createImpl(obj, field);
}

std::unique_ptr<ExtractField::Validation> ExtractField::Validation::create(const json::Value& defaultValue,
                                                                           const ExtractField& field)
{
    json::Object obj;
    if (!defaultValue.isEmpty())
        obj["default_value"] = defaultValue;
    return createImpl(obj, field);
}

std::unique_ptr<ExtractField::Validation> ExtractField::Validation::createImpl(const json::Object& obj,
                                                                               const ExtractField& field)
{
    // A letter-pages field holds a page count whatever its stored kind says.
    const std::int64_t kind =
        field.mark() == LETTER_SEPARATOR_LETTER_PAGES ? std::int64_t{FIELD_VALUE_INTEGER} : obj["value_type"].asIntSafe();
    // Any kind without a case of its own is handled as a string.
    switch (kind) {
    case FIELD_VALUE_INTEGER:
        return std::make_unique<ValidateNum<long long>>(obj, field);
    case FIELD_VALUE_FLOAT:
        return std::make_unique<ValidateNum<double>>(obj, field);
    case FIELD_VALUE_DATE:
        return std::make_unique<ValidateDate>(obj, field);
    default:
        return std::make_unique<ValidateString>(obj, field);
    }
}

// Fills the cache from a const method. If compiling throws, compiled_ stays null and the next call
// tries again.
const UnicodeRegex& ExtractField::Validation::compiled() const
{
    if (!compiled_)
        compiled_ = compileUnicodeRegex(valueMatch_);
    return *compiled_;
}

// The pattern has to cover the whole text, not just a part of it.
bool ExtractField::Validation::valid(const std::string& text) const
{
    if (valueMatch_.empty())
        return true;
    return boost::u32regex_match(text.c_str(), compiled().re);
}

// The default takes over the field's name, priority and comparison flags as they are now; later
// changes to the field do not reach it.
void ExtractField::Validation::setDefault(const ExtractField& field, json::Value value, ExtractedField::ValueType type)
{
    default_ = std::make_shared<ExtractedField>(field.name(), std::move(value), field.priority(),
                                                field.sendToServer(), field.ignoreOnGroup(), field.cmpIgnoreCase(),
                                                field.cmpIgnoreExtraSpaces(), field.canClean(), type);
}

void ExtractField::Validation::serialize(json::Object& obj) const
{
    if (default_)
        obj["default_value"] = default_->rawValue();
}

// Keeps the raw value unchanged. The second argument of setValidValue() is true only for dates,
// see ValidateDate::validate().
void ExtractField::Validation::validate(ExtractedField& value) const
{
    if (valid(value.strVal()))
        value.setValidValue(value.rawValue(), false);
    else
        value.setInvalid();
}

// ---- ValidateString ----

ExtractField::ValidateString::ValidateString(const json::Object& obj, const ExtractField& field)
    : Validation(obj["value_match"].asStringSafe())
{
    // Only a field with priority 0 or below gets a default; the number and date constructors apply
    // the same test.
    if (field.priority() > 0)
        return;
    std::string def = obj["default_value"].asStringSafe();
    if (!def.empty())
        setDefault(field, json::Value(def), ExtractedField::VALID);
}

std::unique_ptr<ExtractField::Validation> ExtractField::ValidateString::clone() const
{
    return std::unique_ptr<Validation>(new ValidateString(*this));
}

void ExtractField::ValidateString::serialize(json::Object& obj) const
{
    if (!strRegex().empty())
        obj["value_match"] = strRegex();
    Validation::serialize(obj);
}

// ---- ValidateNum ----

const char* const ExtractField::INTEGER_MATCH = R"(\A[\+\-]?[\d,\s]{1,19}\z)";
// At least one character must stand before the point, so "5." matches and ".5" does not. Commas
// count as grouping, not as a decimal sign: "1,5" is later read as 15.
const char* const ExtractField::FLOAT_MATCH = R"(\A[\+\-]?[\d,\s]+\.?\d*\z)";

template <typename T>
const char* ExtractField::ValidateNum<T>::defaultMatch() noexcept
{
    return std::is_same_v<T, long long> ? INTEGER_MATCH : FLOAT_MATCH;
}

// Drops spaces and commas, then parses what is left: "1,234 567" gives 1234567. Only a text with
// nothing left gives no number; one that does not start with a number reads as 0.
template <typename T>
std::optional<T> ExtractField::ValidateNum<T>::readNumber(const std::string& text)
{
    std::string cleaned;
    cleaned.reserve(text.size());
    for (char c : text) {
        if (c != ' ' && c != ',')
            cleaned += c;
    }
    if (cleaned.empty())
        return std::nullopt;
    return parseLeading<T>(cleaned);
}

// JSON numbers are taken directly, without a detour through text; for integers a real is
// truncated, so 7.9 becomes 7. Other values are read as text.
template <typename T>
std::optional<T> ExtractField::ValidateNum<T>::readBound(const json::Value& value)
{
    if constexpr (std::is_same_v<T, long long>) {
        if (value.isFloat())
            return truncateReal(value.asFloat());
        if (value.isInt())
            return static_cast<long long>(value.asInt());
    } else {
        if (value.isFloat() || value.isInt())
            return value.asFloatSafe();
    }
    return readNumber(value.asStringSafe());
}

template <typename T>
ExtractField::ValidateNum<T>::ValidateNum(const json::Object& obj, const ExtractField& field)
    : Validation(valueMatchOr(obj, defaultMatch())),
      // A bound that cannot be read leaves its end open.
      min_(readBound(obj["value_min"]).value_or(std::numeric_limits<T>::lowest())),
      max_(readBound(obj["value_max"]).value_or(std::numeric_limits<T>::max()))
{
    if (field.priority() > 0)
        return;
    if (const std::optional<T> def = readBound(obj["default_value"]))
        setDefault(field, json::Value(*def), ExtractedField::VALID);
}

template <typename T>
FieldValueType ExtractField::ValidateNum<T>::fieldValueType() const
{
    return std::is_same_v<T, long long> ? FIELD_VALUE_INTEGER : FIELD_VALUE_FLOAT;
}

// An open end is reported as empty. A bound set explicitly to the limit looks the same, which
// changes nothing, as both accept the same numbers.
template <typename T>
json::Value ExtractField::ValidateNum<T>::minVal() const
{
    return min_ == std::numeric_limits<T>::lowest() ? json::Value() : json::Value(min_);
}

template <typename T>
json::Value ExtractField::ValidateNum<T>::maxVal() const
{
    return max_ == std::numeric_limits<T>::max() ? json::Value() : json::Value(max_);
}

template <typename T>
std::unique_ptr<ExtractField::Validation> ExtractField::ValidateNum<T>::clone() const
{
    return std::unique_ptr<Validation>(new ValidateNum(*this));
}

template <typename T>
void ExtractField::ValidateNum<T>::serialize(json::Object& obj) const
{
    // The default pattern is left out; the constructor puts it back when value_match is missing.
    if (strRegex() != defaultMatch())
        obj["value_match"] = strRegex();
    obj["value_type"] = static_cast<int>(fieldValueType());
    if (const json::Value v = minVal(); !v.isEmpty())
        obj["value_min"] = v;
    if (const json::Value v = maxVal(); !v.isEmpty())
        obj["value_max"] = v;
    Validation::serialize(obj);
}

// Both ends belong to the range. With bounds 0 and 500, "1,234" matches the pattern but is read as
// 1234 and becomes invalid. A text such as "," also matches, yet holds no number and is invalid
// too. On success the number replaces the text as the value.
template <typename T>
void ExtractField::ValidateNum<T>::validate(ExtractedField& value) const
{
    const std::string text = value.strVal();
    if (valid(text)) {
        const std::optional<T> n = readNumber(text);
        if (n && min_ <= *n && *n <= max_) {
            value.setValidValue(json::Value(*n), false);
            return;
        }
    }
    value.setInvalid();
}

// The member templates are defined in this source file, so code elsewhere can link only against
// the types instantiated here.
template class ExtractField::ValidateNum<long long>;
template class ExtractField::ValidateNum<double>;

// ---- ValidateDate ----

const char* const ExtractField::DATE_MATCH =
    R"(\A(?<day>\d?\d)/(?<month>\d?\d)(/(?<year>\d{2,4}))?( (?<hour>\d?\d):(?<min>\d?\d)(:(?<sec>\d?\d))?( ?(?<ampm>AM|PM|am|pm))?)?\z)";

// The base class must hold the pattern before any bound is read, because readBound() matches date
// texts with it. That is why the bounds start open and are set in the body.
ExtractField::ValidateDate::ValidateDate(const json::Object& obj, const ExtractField& field)
    : Validation(valueMatchOr(obj, DATE_MATCH)), min_(TIME_LOWEST), max_(TIME_HIGHEST)
{
    // The bounds and the default may be date texts, read with value_match itself.
    min_ = readBound(obj["value_min"]).value_or(TIME_LOWEST);
    max_ = readBound(obj["value_max"]).value_or(TIME_HIGHEST);
    if (field.priority() > 0)
        return;
    if (const std::optional<std::int64_t> def = readBound(obj["default_value"]))
        setDefault(field, json::Value(static_cast<long long>(*def)), ExtractedField::VALID_DATE);
}

// An integer is taken as seconds as it stands. An empty text, or one that readDate() refuses,
// gives nothing, which leaves that end open or the default unset.
std::optional<std::int64_t> ExtractField::ValidateDate::readBound(const json::Value& value) const
{
    if (value.isInt())
        return value.asInt();
    const std::string text = value.asStringSafe();
    if (text.empty())
        return std::nullopt;
    return readDate(text);
}

// Takes the parts from the pattern's named groups, so a custom pattern may reorder them or leave
// some out. With the default pattern "3/5/24 2:07 PM" has day 3 and month 5: tm_mday 3, tm_mon 4,
// tm_year 124, tm_hour 14, tm_min 7.
std::optional<std::int64_t> ExtractField::ValidateDate::readDate(const std::string& text) const
{
    boost::match_results<std::string::const_iterator> m;
    // The extra flag keeps a dot in a custom pattern from matching a line break.
    if (!boost::u32regex_match(text, m, compiled().re, boost::match_default | boost::match_not_dot_newline))
        return std::nullopt;
    // A group that the pattern lacks or that took no part in the match gives nullopt, and the
    // preset value of that part stays.
    const auto part = [&m](const char* name) -> std::optional<std::string> {
        const auto& sub = m[name];
        if (!sub.matched)
            return std::nullopt;
        return sub.str();
    };

    // Parts not found in the text fall back to these values: the first of January at midnight, in
    // the current local year.
    std::tm calendar{};
    calendar.tm_isdst = 0; // standard time, as the stored dates always were
    calendar.tm_mday = 1;
    if (const auto day = part("day"))
        calendar.tm_mday = readDatePart(*day);
    if (const auto month = part("month")) {
        // More than two bytes are looked up as a month name, anything shorter is read as a number
        // from 1. "03" gives 2, while "0" gives -1 and the whole date is refused.
        const int n = month->size() > 2 ? monthFromName(*month) : readDatePart(*month) - 1;
        if (n < 0)
            return std::nullopt;
        calendar.tm_mon = n;
    }
    int year = currentLocalYear();
    if (const auto yearText = part("year")) {
        year = readDatePart(*yearText);
        if (year == -1)
            return std::nullopt;
        // Two-digit years belong to this century: "24" becomes 2024 and "99" becomes 2099.
        if (year < 100)
            year += 2000;
    }
    calendar.tm_year = year - 1900;
    if (const auto hour = part("hour"))
        calendar.tm_hour = readDatePart(*hour);
    if (const auto minute = part("min"))
        calendar.tm_min = readDatePart(*minute);
    if (const auto second = part("sec"))
        calendar.tm_sec = readDatePart(*second);
    // With this group the hour must be from 1 to 12, so a text with the marker but no hour is
    // refused. 12 AM becomes 0, 12 PM stays 12 and 3 PM becomes 15; any marker other than "am"
    // counts as PM.
    if (const auto ampm = part("ampm")) {
        if (calendar.tm_hour < 1 || calendar.tm_hour > 12)
            return std::nullopt;
        if (asciiLower(*ampm) == "am") {
            if (calendar.tm_hour == 12)
                calendar.tm_hour = 0;
        } else if (calendar.tm_hour != 12) {
            calendar.tm_hour += 12;
        }
    }
    return localTimeToSeconds(calendar);
}

json::Value ExtractField::ValidateDate::minVal() const
{
    return min_ == TIME_LOWEST ? json::Value() : json::Value(static_cast<long long>(min_));
}

json::Value ExtractField::ValidateDate::maxVal() const
{
    return max_ == TIME_HIGHEST ? json::Value() : json::Value(static_cast<long long>(max_));
}

std::unique_ptr<ExtractField::Validation> ExtractField::ValidateDate::clone() const
{
    return std::unique_ptr<Validation>(new ValidateDate(*this));
}

// Bounds and default are written as seconds, not as the text they came from. A bound given without
// a year therefore keeps the year in which it was first read.
void ExtractField::ValidateDate::serialize(json::Object& obj) const
{
    if (strRegex() != DATE_MATCH)
        obj["value_match"] = strRegex();
    obj["value_type"] = static_cast<int>(FIELD_VALUE_DATE);
    if (const json::Value v = minVal(); !v.isEmpty())
        obj["value_min"] = v;
    if (const json::Value v = maxVal(); !v.isEmpty())
        obj["value_max"] = v;
    Validation::serialize(obj);
}

// readDate() does the pattern match itself, so valid() is not called here. The range includes both
// ends, and a valid date is stored as seconds with the date flag set.
void ExtractField::ValidateDate::validate(ExtractedField& value) const
{
    const std::optional<std::int64_t> t = readDate(value.strVal());
    if (!t || *t < min_ || *t > max_)
        value.setInvalid();
    else
        value.setValidValue(json::Value(static_cast<long long>(*t)), true);
}

} // namespace Cfg

#pragma once

#include "servicelib/cfg/ExtractedField.h"
#include "shared/foundation/Json.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

// The rule that pulls one value out of the text of a page zone: an expression with a
// group named "VAL", the field's role (by its priority), its grouping and comparison
// settings, and a validation object that tests and converts each extracted text.
//
// Expressions are Perl syntax over Unicode code points, compiled from UTF-8 once per
// object on first use (also inside const operations) and dropped when their text
// changes; an ExtractField and its validation are therefore used by one thread at a time.
namespace Cfg {

struct UnicodeRegex;

// How a field marks letters apart.
enum LetterSeparatorMark : int {
    LETTER_SEPARATOR_NONE = 0,
    LETTER_SEPARATOR_LETTER_START = 1,
    LETTER_SEPARATOR_LETTER_PAGES = 2, // the value is the letter's page count
};

// Kept, compared and written for the extraction procedure, which gives it its meaning.
enum FieldPostalMatch : int {
    FIELD_POSTAL_MATCH_NONE = 0,
};

enum FieldValueType : int {
    FIELD_VALUE_STRING = 0,
    FIELD_VALUE_INTEGER = 1,
    FIELD_VALUE_FLOAT = 2,
    FIELD_VALUE_DATE = 3,
};

class ExtractField {
public:
    // When the cleanup of invalid values may remove this field's values.
    enum CleanInvalidEnum : int {
        CLEAN_INVALID_DEFAULT = 0, // recipient addresses only
        CLEAN_INVALID_ALWAYS = 1,
        CLEAN_INVALID_NEVER = 2,
    };

    class Validation;
    class ValidateString;
    template <typename T>
    class ValidateNum;
    class ValidateDate;

    static const char* const REGEX_VALUE_GROUP_MARK; // "VAL"
    // The value_match of the numeric and date kinds when "value_match" is empty.
    static const char* const INTEGER_MATCH;
    static const char* const FLOAT_MATCH;
    static const char* const DATE_MATCH; // names its parts: day, month, year, hour, min, sec, ampm
    static constexpr char NEW_LINE = '\n';
    static constexpr char SPACE = ' ';
    static constexpr char SPACE_REPL = '\v';

    // Width of the matched text at (byte offset, byte length) of the zone text, in the
    // units of the "width" setting.
    using WidthMeasurer = std::function<std::size_t(std::size_t, std::size_t)>;

    // Empty and without a validation: only a target for assignment or setValidation.
    ExtractField();
    // "name" must be a string (json::Exc otherwise); the rest is read leniently, the
    // validation made from the same object, and the invariants restored (fix).
    explicit ExtractField(const json::Object& obj);
    ExtractField(const ExtractField& other);
    ExtractField(ExtractField&& other) noexcept;
    ExtractField& operator=(const ExtractField& other);
    ExtractField& operator=(ExtractField&& other) noexcept;
    ~ExtractField();

    // Every setting and the validation's expression; the validation's kind, bounds and
    // default value take no part.
    bool operator==(const ExtractField& other) const;
    bool operator!=(const ExtractField& other) const { return !(*this == other); }

    json::Object serialize() const;

    const std::string& name() const noexcept { return name_; }
    const std::string& strRegex() const noexcept { return valueExtract_; }
    LetterSeparatorMark mark() const noexcept { return mark_; }
    bool ignoreFontMetrics() const noexcept { return ignoreFontMetrics_; }
    int priority() const noexcept { return priority_; }
    bool mustHave() const noexcept { return obligatory_; }
    std::uint64_t maxWidth() const noexcept { return width_; }
    bool make1Line() const noexcept { return makeOneLine_; }
    bool sendToServer() const noexcept { return sendToServer_; }
    IgnoreOnGroup ignoreOnGroup() const noexcept { return ignoreOnGroup_; }
    bool nameIsRedirectMatch() const noexcept { return nameIsRedirectMatch_; }
    FieldPostalMatch postalMatchType() const noexcept { return postalMatch_; }
    bool cmpIgnoreCase() const noexcept { return cmpIgnoreCase_; }
    bool cmpIgnoreExtraSpaces() const noexcept { return cmpIgnoreExtraSpaces_; }
    CleanInvalidEnum cleanInvalid() const noexcept { return cleanInvalid_; }
    // Throws std::runtime_error when the field has no validation yet.
    const Validation& validation() const;
    bool hasValidation() const noexcept { return validation_ != nullptr; }

    // Writers set one member each and do not restore the invariants (call fix).
    void setName(std::string name) { name_ = std::move(name); }
    void setRegex(std::string regex);
    void setMark(LetterSeparatorMark mark) noexcept { mark_ = mark; }
    void setIgnoreFontMertics(bool v) noexcept { ignoreFontMetrics_ = v; }
    void setPriority(int priority) noexcept { priority_ = priority; }
    void setMustHave(bool v) noexcept { obligatory_ = v; }
    void setWidth(std::uint64_t width) noexcept { width_ = width; }
    void setMake1Line(bool v) noexcept { makeOneLine_ = v; }
    void setSendToServer(bool v) noexcept { sendToServer_ = v; }
    void setIgnoreOnGroup(IgnoreOnGroup v) noexcept { ignoreOnGroup_ = v; }
    void setNameIsRedirectMatch(bool v) noexcept { nameIsRedirectMatch_ = v; }
    void setPostalMatch(FieldPostalMatch v) noexcept { postalMatch_ = v; }
    void setCmpIgnoreCase(bool v) noexcept { cmpIgnoreCase_ = v; }
    void setCmpIgnoreExtraSpaces(bool v) noexcept { cmpIgnoreExtraSpaces_ = v; }
    void setCleanInvalid(CleanInvalidEnum v) noexcept { cleanInvalid_ = v; }
    void setValidation(std::unique_ptr<Validation> validation);

    // A marked field is obligatory, an address field has a lower-case name, a recipient
    // address has no default value.
    void fix();

    // No two fields of one name, nor two recipient addresses of one priority, in a preset.
    bool fieldsCanCoexist(const ExtractField& other) const;
    bool isMyField(const ExtractedField& value) const { return value.name() == name_; }
    bool canClean() const noexcept;

    // Validates and converts a value that is not validated yet (type 255); other
    // values are left alone.
    void validate(ExtractedField& value) const;

    // Searches the zone text for the expression and returns the "VAL" group as a new,
    // not yet validated value. Without a measurer the whole match is cut out of text, so
    // a later field cannot find it again. A match wider than the width gives the
    // validation's own default object (compare with validation().defaultValue()); no
    // match gives a copy of the default value, or null.
    // Throws the regex library's error on a syntax error and std::runtime_error
    // "Regular expression missing named value group"; failures while searching
    // (complexity limit, text that is not UTF-8, the measurer) are logged and give the
    // no-match result.
    std::shared_ptr<ExtractedField> extractField(std::string& text, const WidthMeasurer& measurer) const;

    // The built-in fields, built on first use.
    static const ExtractField& DefReference();
    static const ExtractField& DefEmail();
    static const ExtractField& DefFax();
    static const ExtractField& DefSms();
    static const ExtractField& DefPostal();

private:
    Validation& requireValidation() const;
    // Address fields (priority not 0) have lower-case names (ASCII letters only).
    void lowerAddressName();
    std::shared_ptr<ExtractedField> fallback() const;

    std::unique_ptr<Validation> validation_;
    std::string name_;
    LetterSeparatorMark mark_ = LETTER_SEPARATOR_NONE;
    bool ignoreFontMetrics_ = false;
    std::string valueExtract_;
    mutable std::shared_ptr<const UnicodeRegex> compiled_;
    int priority_ = 0;
    bool obligatory_ = false;
    std::uint64_t width_ = 0;
    bool makeOneLine_ = false;
    bool sendToServer_ = false;
    IgnoreOnGroup ignoreOnGroup_ = IGNORE_ON_GROUP_COMPARE;
    bool nameIsRedirectMatch_ = false;
    FieldPostalMatch postalMatch_ = FIELD_POSTAL_MATCH_NONE;
    bool cmpIgnoreCase_ = false;
    bool cmpIgnoreExtraSpaces_ = false;
    CleanInvalidEnum cleanInvalid_ = CLEAN_INVALID_DEFAULT;
};

// Tests and converts extracted values. Its keys lie flat in the field's JSON object:
// "value_type", "value_match", "value_min", "value_max", "default_value".
class ExtractField::Validation {
public:
    virtual ~Validation();

    virtual FieldValueType fieldValueType() const = 0;
    // The bounds as JSON (integer or real); empty for an unbounded end and for text.
    virtual json::Value minVal() const { return {}; }
    virtual json::Value maxVal() const { return {}; }
    virtual std::unique_ptr<Validation> clone() const = 0;

    // The editor's factory: {"value_type": type} plus whichever of the other arguments are not empty.
    static std::unique_ptr<Validation> create(FieldValueType type, const std::string& valueMatch,
                                              const json::Value& minVal, const json::Value& maxVal,
                                              const std::string& defaultValue, const ExtractField& field);
    // A validation of the field's kind with the given default value.
    static std::unique_ptr<Validation> create(const json::Value& defaultValue, const ExtractField& field);

    const ExtractedField* defaultValue() const noexcept { return default_.get(); }
    const std::string& strRegex() const noexcept { return valueMatch_; }

protected:
    Validation(std::string valueMatch) : valueMatch_(std::move(valueMatch)) {}
    // Copies the expression and makes its own copy of the default value.
    Validation(const Validation& other);
    // Copies the expression and shares the other's default value and compiled form.
    Validation& operator=(const Validation& other) = default;

    // The whole text (up to its first NUL) matches value_match; true when it is empty.
    bool valid(const std::string& text) const;
    const UnicodeRegex& compiled() const;
    void setDefault(const ExtractField& field, json::Value value, ExtractedField::ValueType type);

    // Adds "default_value" when there is one.
    virtual void serialize(json::Object& obj) const;
    // The text test: type 0 when valid, otherwise 2. The value must be a JSON string.
    virtual void validate(ExtractedField& value) const;

private:
    friend class ExtractField;

    static std::unique_ptr<Validation> createImpl(const json::Object& obj, const ExtractField& field);
    bool operator==(const Validation& other) const { return valueMatch_ == other.valueMatch_; }
    bool operator!=(const Validation& other) const { return !(*this == other); }
    void dropDefault() noexcept { default_.reset(); }

    std::shared_ptr<ExtractedField> default_;
    std::string valueMatch_;
    mutable std::shared_ptr<const UnicodeRegex> compiled_;
};

class ExtractField::ValidateString : public Validation {
public:
    ValidateString(const json::Object& obj, const ExtractField& field);
    FieldValueType fieldValueType() const override { return FIELD_VALUE_STRING; }
    std::unique_ptr<Validation> clone() const override;

protected:
    void serialize(json::Object& obj) const override;
};

// Integers (long long) or floating-point numbers (double) with optional bounds; the
// texts may carry spaces and thousands commas.
template <typename T>
class ExtractField::ValidateNum : public Validation {
public:
    ValidateNum(const json::Object& obj, const ExtractField& field);
    FieldValueType fieldValueType() const override;
    json::Value minVal() const override;
    json::Value maxVal() const override;
    std::unique_ptr<Validation> clone() const override;

    // Spaces and commas removed, then a decimal number in the "C" conventions from the
    // start of the text (beyond the range: the nearest limit; no leading number: 0);
    // nothing when the text is empty or only spaces and commas.
    static std::optional<T> readNumber(const std::string& text);

protected:
    void serialize(json::Object& obj) const override;
    void validate(ExtractedField& value) const override;

private:
    static const char* defaultMatch() noexcept;
    static std::optional<T> readBound(const json::Value& value);

    T min_;
    T max_;
};

// Dates read by named groups "day", "month", "year", "hour", "min", "sec", "ampm" of
// value_match, as local standard time; stored as seconds since 1970-01-01 UTC.
class ExtractField::ValidateDate : public Validation {
public:
    ValidateDate(const json::Object& obj, const ExtractField& field);
    FieldValueType fieldValueType() const override { return FIELD_VALUE_DATE; }
    json::Value minVal() const override;
    json::Value maxVal() const override;
    std::unique_ptr<Validation> clone() const override;

    // The seconds of a date text, or nothing (no whole match, a missing or impossible
    // part, outside 1970-01-01 .. 3000-12-31). A date without a year is in the current
    // local year.
    std::optional<std::int64_t> readDate(const std::string& text) const;

protected:
    void serialize(json::Object& obj) const override;
    void validate(ExtractedField& value) const override;

private:
    std::optional<std::int64_t> readBound(const json::Value& value) const;

    std::int64_t min_;
    std::int64_t max_;
};

extern template class ExtractField::ValidateNum<long long>;
extern template class ExtractField::ValidateNum<double>;

} // namespace Cfg

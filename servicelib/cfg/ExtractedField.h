#pragma once

#include "shared/foundation/Json.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>

// One value of a letter (extracted from a page zone, taken from a field's default or
// typed in by a user) and the values of one letter ordered by priority.
namespace Cfg {

// How the values of grouped letters combine; also decides whether a value counts when
// two letters are compared (only 0 and -1 do).
enum IgnoreOnGroup : int {
    IGNORE_ON_GROUP_DISABLE_GROUPING = -1, // letters holding such a value are never grouped
    IGNORE_ON_GROUP_COMPARE = 0,           // the values must be the same
    IGNORE_ON_GROUP_COMBINE = 1,           // strings joined, numbers added, booleans or-ed
    IGNORE_ON_GROUP_KEEP_MIN = 2,
    IGNORE_ON_GROUP_KEEP_MAX = 3,
    IGNORE_ON_GROUP_KEEP_FIRST = 4,
    IGNORE_ON_GROUP_KEEP_LAST = 5,
    IGNORE_ON_GROUP_KEEP_ALL_IN_LIST = 6,
};

class ExtractedField {
public:
    // Validity of the value. 255 is written to JSON as -1; reading keeps an integer's
    // low byte.
    enum ValueType : std::uint8_t {
        VALID = 0,
        VALID_DATE = 1, // the value is a JSON integer of seconds since 1970-01-01 UTC
        INVALID = 2,
        DELETED = 3,    // a user removed the value
        NOT_VALIDATED = 255,
    };

    static const char* const GROUPED_ORIG_VAL; // "<INVALID(GROUPED)>"

    ExtractedField() = default;
    ExtractedField(std::string name, json::Value value, int priority, bool sendToServer, IgnoreOnGroup ignoreOnGroup,
                   bool cmpIgnoreCase, bool cmpIgnoreExtraSpaces, bool canClean, ValueType type);
    // "name" must be a string (json::Exc otherwise); every other key is read leniently.
    explicit ExtractedField(const json::Object& obj);

    // Only members that differ from their defaults.
    json::Object serialize() const;

    const std::string& name() const noexcept { return name_; }
    ValueType valueType() const noexcept { return type_; }
    const json::Value& rawValue() const noexcept { return value_; }
    int priority() const noexcept { return priority_; }
    bool sendToServer() const noexcept { return sendToServer_; }
    IgnoreOnGroup ignoreType() const noexcept { return ignoreOnGroup_; }
    bool cmpIgnoreCase() const noexcept { return cmpIgnoreCase_; }
    bool cmpIgnoreExtraSpaces() const noexcept { return cmpIgnoreExtraSpaces_; }
    bool edited() const noexcept { return edited_; }
    bool canClean() const noexcept { return canClean_; }
    const std::string& originalStrValue() const noexcept { return origVal_; }

    bool isValidated() const noexcept { return type_ != NOT_VALIDATED; }
    bool isValid() const noexcept { return type_ == VALID || type_ == VALID_DATE; }
    bool isRcptAddress() const noexcept { return priority_ > 0; }
    bool isNotifyAddress() const noexcept { return priority_ < 0; }
    bool isAddress() const noexcept { return priority_ != 0; }
    bool ignoreOnCompare() const noexcept { return ignoreOnGroup_ > 0; }

    // Strict readers: a value of another JSON type is the wrapper's type error.
    std::string strVal() const { return value_.asString(); }
    std::int64_t intVal() const { return value_.asInt(); }
    std::int64_t timeVal() const { return value_.asInt(); }
    double floatVal() const { return value_.asFloat(); }

    void setValidValue(json::Value value, bool isDate);
    void setInvalid() noexcept { type_ = INVALID; }
    void setDeleted() noexcept { type_ = DELETED; }

    // A user's new text. The first real edit remembers the display text before it;
    // without force, a text equal to the current display text changes nothing and
    // gives false. A changed value must be validated again (type 255).
    bool setEditedValue(const std::string& text, bool force);
    // Back to the text before the first edit, to be validated again.
    void restoreEditedValue();

    // The value as display text: dates as local time, "$date" lists as a bracketed
    // list of quoted local times, other non-strings in the wrapper's text form.
    std::string valueToStr() const;

    // Whether two letters hold the same value (names, types and values).
    bool sameAs(const ExtractedField& other) const;
    // Negative, 0 or positive for sorting values of one field.
    int cmpSort(const ExtractedField& other) const;
    // Merges the next grouped letter's value of the same name into this one. Mismatched
    // JSON types are the wrapper's type error; values that are no string, integer, real
    // or boolean, and an integer sum that overflows, throw json::Exc "Grouping fields
    // failed (...)". Either way the value is marked as grouped.
    void combineOnGroup(const ExtractedField& other);

private:
    friend class ExtractedFields;

    bool valueSameAs(const ExtractedField& other) const;
    static std::string timeToStr(std::int64_t seconds);
    void combineValues(const ExtractedField& other);

    std::string name_;
    ValueType type_ = VALID;
    json::Value value_;
    int priority_ = 0;
    bool sendToServer_ = false;
    IgnoreOnGroup ignoreOnGroup_ = IGNORE_ON_GROUP_COMPARE;
    bool cmpIgnoreCase_ = false;
    bool cmpIgnoreExtraSpaces_ = false;
    bool edited_ = false;
    bool canClean_ = false;
    std::string origVal_;
};

// The values of one letter, highest priority first; values of equal priority keep
// their order of insertion. JSON: an array of the values' objects in map order.
class ExtractedFields : public std::multimap<int, ExtractedField, std::greater<int>> {
public:
    ExtractedFields() = default;
    // Every element must be an object (json::Exc otherwise).
    explicit ExtractedFields(const json::Array& arr);

    json::Array serialize() const;

    // The two letters hold the same values, leaving out values that only combine
    // (ignore on group > 0).
    bool sameAs(const ExtractedFields& other) const;
    // A text that is equal for any two sets sameAs finds the same (and may be equal for
    // some it does not), so that grouping compares a letter only with the letters whose
    // key it shares: the compared values by name and type, strings folded as leniently
    // as any comparison setting folds them.
    std::string groupingKey() const;
    // Merges the combining values of the next grouped letter into this one.
    void combineOnGroup(const ExtractedFields& other);
    // Every value valid and a recipient address sent to the server present. The first
    // value that is not valid sets error to `Field name: "<name>"`.
    bool isProductionReady(std::string& error) const;
    // Some value was edited or deleted by a user.
    bool hasEdited() const;

private:
    ExtractedField* findField(const std::string& name);
    const ExtractedField* primaryAddressField() const;
};

} // namespace Cfg

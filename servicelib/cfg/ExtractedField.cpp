/*
 * Holds the values of a letter and the rules for showing, editing, comparing and merging them. An
 * edit or a restore resets the type, so the value has to be validated again before the letter can
 * be production ready. Grouping works in steps: groupingKey narrows the candidates, sameAs decides
 * whether two letters belong together, and combineOnGroup then merges the values that sameAs
 * skipped. Both comparison steps fold strings through the same character walk, which is what keeps
 * the key consistent with the comparison.
 */
#include "servicelib/cfg/ExtractedField.h"

#include "servicelib/cfg/LocalTime.h"

#include <algorithm>
#include <cstring>

namespace Cfg {

const char* const ExtractedField::GROUPED_ORIG_VAL = "<INVALID(GROUPED)>";

namespace {

bool isAsciiSpace(char c) noexcept
{
    // A fixed ASCII list, independent of the locale; the bytes of multi-byte UTF-8 characters
    // never match it.
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Only a to z change, so accented letters still have to match exactly when case is ignored.
char asciiUpper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

template <typename T>
int threeWay(const T& a, const T& b)
{
    return a < b ? -1 : (b < a ? 1 : 0);
}

[[noreturn]] void throwGroupingFailed(const char* why, const json::Value& a, const json::Value& b)
{
    throw json::Exc(std::string("Grouping fields failed (") + why + "), arg1 is " + a.dump() + ", arg2 is " + b.dump());
}

} // namespace

ExtractedField::ExtractedField(std::string name, json::Value value, int priority, bool sendToServer,
                               IgnoreOnGroup ignoreOnGroup, bool cmpIgnoreCase, bool cmpIgnoreExtraSpaces,
                               bool canClean, ValueType type)
    : name_(std::move(name)),
      type_(type),
      value_(std::move(value)),
      priority_(priority),
      sendToServer_(sendToServer),
      ignoreOnGroup_(ignoreOnGroup),
      cmpIgnoreCase_(cmpIgnoreCase),
      cmpIgnoreExtraSpaces_(cmpIgnoreExtraSpaces),
      canClean_(canClean)
{
}

ExtractedField::ExtractedField(const json::Object& obj)
    : name_(obj["name"].asString()),
      type_(static_cast<ValueType>(static_cast<std::uint8_t>(obj["type"].asIntSafe()))),
      value_(obj["value"]),
      priority_(static_cast<int>(obj["priority"].asIntSafe())),
      sendToServer_(obj["send_to_server"].asBoolSafe()),
      ignoreOnGroup_(static_cast<IgnoreOnGroup>(obj["ignore_on_group"].asIntSafe())),
      cmpIgnoreCase_(obj["compare_ignore_case"].asBoolSafe()),
      cmpIgnoreExtraSpaces_(obj["compare_ignore_extra_spaces"].asBoolSafe()),
      edited_(obj["edited"].asBoolSafe()),
      canClean_(obj["can_clean"].asBoolSafe()),
      origVal_(obj["orig_val"].asStringSafe())
{
}

json::Object ExtractedField::serialize() const
{
    json::Object obj{{"name", name_}};
    if (type_ != VALID)
        obj["type"] = static_cast<int>(static_cast<std::int8_t>(type_));
    if (!value_.isEmpty())
        obj["value"] = value_;
    if (priority_ != 0)
        obj["priority"] = priority_;
    if (sendToServer_)
        obj["send_to_server"] = true;
    if (ignoreOnGroup_ != IGNORE_ON_GROUP_COMPARE)
        obj["ignore_on_group"] = static_cast<int>(ignoreOnGroup_);
    if (cmpIgnoreCase_)
        obj["compare_ignore_case"] = true;
    if (cmpIgnoreExtraSpaces_)
        obj["compare_ignore_extra_spaces"] = true;
    if (edited_)
        obj["edited"] = true;
    if (canClean_)
        obj["can_clean"] = true;
    if (!origVal_.empty())
        obj["orig_val"] = origVal_;
    return obj;
}

void ExtractedField::setValidValue(json::Value value, bool isDate)
{
    // With isDate the value must be a JSON integer of seconds, because valueToStr and cmpSort read
    // a VALID_DATE with the strict integer reader.
    value_ = std::move(value);
    type_ = isDate ? VALID_DATE : VALID;
}

bool ExtractedField::setEditedValue(const std::string& text, bool force)
{
    if (!edited_) {
        // Has to be read before value_ is overwritten. It is taken anew on each call until an edit
        // is accepted and then stays: editing "A" to "B" and then to "C" keeps "A".
        origVal_ = valueToStr();
        if (!force && text == origVal_)
            return false;
        edited_ = true;
    } else if (!force && text == valueToStr()) {
        return false;
    }
    value_ = json::Value(text);
    type_ = NOT_VALIDATED;
    return true;
}

void ExtractedField::restoreEditedValue()
{
    // The text comes back as a JSON string even if the value was a number or a date, so the
    // integer 12 returns as "12" and needs validation to regain its type. After a grouping,
    // origVal_ is the grouped marker, and that text becomes the value.
    value_ = json::Value(origVal_);
    type_ = NOT_VALIDATED;
    edited_ = false;
}

std::string ExtractedField::timeToStr(std::int64_t seconds) { return localTimeText(seconds); }

std::string ExtractedField::valueToStr() const
{
    switch (type_) {
    case VALID_DATE:
        return timeToStr(value_.asInt());
    case VALID:
        break;
    default:
        // A value that is not valid is shown only if it is a string; an invalid number, for
        // example, gives an empty text.
        return value_.isString() ? value_.asString() : std::string();
    }
    if (value_.isEmpty() || value_.isString())
        return value_.asStringSafe();
    if (value_.isArray()) {
        const json::Array& arr = value_.asArray();
        const json::Value first = arr.front();
        // The first element alone decides whether the array is shown as a list of dates.
        if (first.isObject() && first.asObject().size() == 1 && first.asObject().hasField("$date")) {
            std::string text = "[";
            bool separate = false;
            for (const json::Value& elem : arr) {
                if (separate)
                    text += ',';
                separate = true;
                const std::int64_t millis = elem.asObjectSafe()["$date"].asIntSafe();
                // The list holds milliseconds, while timeToStr takes seconds: 61999 is shown as
                // second 61. The division cuts toward zero, so -1500 gives -1.
                text += '"' + timeToStr(millis / 1000) + '"';
            }
            return text + ']';
        }
    }
    return value_.dump();
}

namespace {

// A text read a character at a time, optionally with its white space folded: trimmed at
// both ends, and each run of white space standing for its last character that is not a
// plain space. Comparing two such walks needs no copy of either text.
class FoldedText {
public:
    // Only a view is kept, so the text must outlive the walk. Trimming both ends here means that
    // next meets white space only between other characters.
    FoldedText(std::string_view text, bool foldSpaces) : text_(text), fold_(foldSpaces)
    {
        if (!fold_)
            return;
        while (!text_.empty() && isAsciiSpace(text_.front()))
            text_.remove_prefix(1);
        while (!text_.empty() && isAsciiSpace(text_.back()))
            text_.remove_suffix(1);
    }
    // False at the end.
    bool next(char& c)
    {
        if (pos_ == text_.size())
            return false;
        if (!fold_ || !isAsciiSpace(text_[pos_])) {
            c = text_[pos_++];
            return true;
        }
        // Consumes the whole run and gives one character for it: "a \t\n b" is read as a, line
        // feed, b. So "a  b" equals "a b" when folded, but a line break between the letters still
        // differs from a space.
        c = ' ';
        for (; pos_ < text_.size() && isAsciiSpace(text_[pos_]); ++pos_) {
            if (text_[pos_] != ' ')
                c = text_[pos_];
        }
        return true;
    }

private:
    std::string_view text_;
    bool fold_;
    std::size_t pos_ = 0;
};

} // namespace

bool ExtractedField::valueSameAs(const ExtractedField& other) const
{
    // The folding settings concern strings only; other values, and a string against a non-string,
    // compare as JSON values.
    if (!value_.isString() || !other.value_.isString())
        return value_ == other.value_;
    // A leniency applies only if both fields ask for it, which keeps the result the same whichever
    // side the call is made on.
    const bool foldSpaces = cmpIgnoreExtraSpaces_ && other.cmpIgnoreExtraSpaces_;
    const bool ignoreCase = cmpIgnoreCase_ && other.cmpIgnoreCase_;
    FoldedText a(value_.asStringView(), foldSpaces);
    FoldedText b(other.value_.asStringView(), foldSpaces);
    for (char x = 0, y = 0;;) {
        // Both walks must advance before either result is tested. For "ab" and "abc" the third
        // step gives false and true, so the texts differ; they are equal only when both end in the
        // same step.
        const bool moreA = a.next(x);
        const bool moreB = b.next(y);
        if (!moreA || !moreB)
            return moreA == moreB;
        if (ignoreCase ? asciiUpper(x) != asciiUpper(y) : x != y)
            return false;
    }
}

bool ExtractedField::sameAs(const ExtractedField& other) const
{
    // Such a value is not even the same as itself, which keeps its letter out of any group.
    if (ignoreOnGroup_ == IGNORE_ON_GROUP_DISABLE_GROUPING || other.ignoreOnGroup_ == IGNORE_ON_GROUP_DISABLE_GROUPING)
        return false;
    if (type_ != other.type_)
        return false;
    return name_ == other.name_ && valueSameAs(other);
}

int ExtractedField::cmpSort(const ExtractedField& other) const
{
    // This value's type picks the comparison. For plain valid values the other side is read
    // leniently, while two dates are read strictly, so a date compared with a non-integer gives a
    // type error.
    if (type_ == VALID) {
        if (value_.isString())
            return threeWay(value_.asString(), other.value_.asStringSafe());
        if (value_.isInt())
            return threeWay(value_.asInt(), other.value_.asIntSafe());
        if (value_.isFloat())
            return threeWay(value_.asFloat(), other.value_.asFloatSafe());
    } else if (type_ == VALID_DATE) {
        return threeWay(value_.asInt(), other.value_.asInt());
    }
    // The remaining values are ordered by their JSON text, so unvalidated numbers sort as text: 10
    // comes before 9.
    return threeWay(value_.dump(), other.value_.dump());
}

void ExtractedField::combineValues(const ExtractedField& other)
{
    const int mode = ignoreOnGroup_;
    // Keeping the last value or a list works across JSON types; the modes further down need both
    // values to have the same type.
    if (mode == IGNORE_ON_GROUP_KEEP_LAST) {
        value_ = other.value_;
        return;
    }
    if (mode == IGNORE_ON_GROUP_KEEP_ALL_IN_LIST) {
        // Arrays on either side are flattened, so the list stays flat as more letters join: 1
        // merged with 2 gives [1,2], and merging that with [3,4] gives [1,2,3,4].
        json::Array list;
        if (value_.isArray())
            list = value_.asArray();
        else
            list.push_back(value_);
        if (other.value_.isArray()) {
            for (const json::Value& elem : other.value_.asArray())
                list.push_back(elem);
        } else {
            list.push_back(other.value_);
        }
        value_ = list;
        return;
    }
    // The other modes, keeping the first value among them, leave this value as it is.
    if (mode != IGNORE_ON_GROUP_COMBINE && mode != IGNORE_ON_GROUP_KEEP_MIN && mode != IGNORE_ON_GROUP_KEEP_MAX)
        return;

    // This value's JSON type decides how both are read. The strict reader throws on a mismatch
    // before value_ is assigned, so the old value survives. Strings compare by bytes, which makes
    // "10" the minimum of "10" and "9".
    if (value_.isString()) {
        const std::string a = value_.asString();
        const std::string b = other.value_.asString();
        if (mode == IGNORE_ON_GROUP_COMBINE)
            value_ = json::Value(a + b);
        else if (mode == IGNORE_ON_GROUP_KEEP_MIN)
            value_ = json::Value(std::min(a, b));
        else
            value_ = json::Value(std::max(a, b));
    } else if (value_.isInt()) {
        const std::int64_t a = value_.asInt();
        const std::int64_t b = other.value_.asInt();
        if (mode == IGNORE_ON_GROUP_COMBINE) {
            std::int64_t sum = 0;
            // Signed overflow is undefined in C++, so the sum is checked as it is made, and value_
            // keeps its old number when this throws.
            if (__builtin_add_overflow(a, b, &sum))
                throwGroupingFailed("integer overflow", value_, other.value_);
            value_ = json::Value(static_cast<long long>(sum));
        } else {
            value_ = json::Value(static_cast<long long>(mode == IGNORE_ON_GROUP_KEEP_MIN ? std::min(a, b) : std::max(a, b)));
        }
    } else if (value_.isFloat()) {
        const double a = value_.asFloat();
        const double b = other.value_.asFloat();
        if (mode == IGNORE_ON_GROUP_COMBINE)
            value_ = json::Value(a + b);
        else
            value_ = json::Value(mode == IGNORE_ON_GROUP_KEEP_MIN ? std::min(a, b) : std::max(a, b));
    } else if (value_.isBool()) {
        const bool a = value_.asBool();
        const bool b = other.value_.asBool();
        // Combining and keeping the maximum both amount to "or" here, and keeping the minimum to
        // "and".
        value_ = json::Value(mode == IGNORE_ON_GROUP_KEEP_MIN ? (a && b) : (a || b));
    } else {
        throwGroupingFailed("not primitive type", value_, other.value_);
    }
}

void ExtractedField::combineOnGroup(const ExtractedField& other)
{
    // These are read first because the merge may replace the whole object, flags included.
    const bool wasEdited = edited_;
    const bool wasDeleted = type_ == DELETED;
    const bool otherEditedOrDeleted = other.edited_ || other.type_ == DELETED;

    // Whatever happens below, the value is now a grouped one.
    struct MarkGrouped {
        ExtractedField& self;
        bool edited;
        ~MarkGrouped()
        {
            self.origVal_ = GROUPED_ORIG_VAL;
            self.edited_ = edited;
        }
    } markGrouped{*this, wasEdited || wasDeleted || otherEditedOrDeleted};

    // A deleted value gives way to one that still exists: if this one was deleted and the other is
    // an unedited "B", the result is "B" marked as edited. Two deleted values stay deleted.
    if (wasDeleted) {
        if (other.type_ != DELETED)
            *this = other;
        return;
    }
    // The existing value wins over a deleted one, but the deletion still shows through the edited
    // flag.
    if (other.type_ == DELETED)
        return;
    // Set before the values combine, so the type stays INVALID even if that throws. A value not
    // yet validated counts as invalid here, since the merged value includes an unchecked part.
    if (other.type_ == INVALID || other.type_ == NOT_VALIDATED)
        type_ = INVALID;
    combineValues(other);
}

ExtractedFields::ExtractedFields(const json::Array& arr)
{
    for (const json::Value& elem : arr) {
        ExtractedField field(elem.asObject());
        const int priority = field.priority();
        // A multimap puts a new entry after those of equal priority, so the array's order among
        // equals is kept and serialize followed by this constructor gives the same order.
        emplace(priority, std::move(field));
    }
}

json::Array ExtractedFields::serialize() const
{
    json::Array arr;
    for (const auto& entry : *this)
        arr.push_back(entry.second.serialize());
    return arr;
}

std::string ExtractedFields::groupingKey() const
{
    std::string key;
    // The length in front keeps neighbouring pieces apart: "ab" and "c" give 2:ab1:c, while "a"
    // and "bc" give 1:a2:bc.
    const auto piece = [&key](std::string_view text) {
        key += std::to_string(text.size());
        key += ':';
        key += text;
    };
    // A valid value " Max  Doe" named Name adds 4:Name0s7:MAX DOE to the key. Values that disable
    // grouping are included like compared ones; sameAs rejects their letters later.
    for (const auto& entry : *this) {
        const ExtractedField& field = entry.second;
        if (field.ignoreOnCompare())
            continue;
        piece(field.name());
        key += std::to_string(static_cast<int>(field.valueType()));
        // Other values compare as JSON values, whose text need not be alike for equal
        // values (0.0 and -0.0): they are left out of the key.
        if (!field.value_.isString()) {
            key += '-';
            continue;
        }
        key += 's';
        std::string folded;
        // Folds spaces and case whatever the field's settings are, because a stricter key could
        // separate letters that sameAs finds equal.
        FoldedText text(field.value_.asStringView(), true);
        for (char c = 0; text.next(c);)
            folded += asciiUpper(c);
        piece(folded);
    }
    return key;
}

bool ExtractedFields::sameAs(const ExtractedFields& other) const
{
    auto a = begin();
    auto b = other.begin();
    // Walks both letters in step, skipping combining values. Order therefore matters: the same
    // compared values in a different sequence do not match, though the priorities themselves are
    // not compared.
    for (;;) {
        while (a != end() && a->second.ignoreOnCompare())
            ++a;
        while (b != other.end() && b->second.ignoreOnCompare())
            ++b;
        // One side ending early means that the other has an extra compared value. Two letters
        // without compared values are the same.
        if (a == end() || b == other.end())
            return a == end() && b == other.end();
        const ExtractedField& x = a->second;
        const ExtractedField& y = b->second;
        if (x.ignoreType() == IGNORE_ON_GROUP_DISABLE_GROUPING || y.ignoreType() == IGNORE_ON_GROUP_DISABLE_GROUPING ||
            x.valueType() != y.valueType() || x.name() != y.name() || !x.valueSameAs(y))
            return false;
        ++a;
        ++b;
    }
}

void ExtractedFields::combineOnGroup(const ExtractedFields& other)
{
    for (const auto& entry : other) {
        const ExtractedField& theirs = entry.second;
        // Compared values need no merging, as sameAs has already found them equal when letters are
        // grouped.
        if (!theirs.ignoreOnCompare())
            continue;
        if (ExtractedField* mine = findField(theirs.name()))
            mine->combineOnGroup(theirs);
        else
            emplace(theirs.priority(), theirs);
    }
}

bool ExtractedFields::isProductionReady(std::string& error) const
{
    // An empty letter and one without a suitable address both give false and leave error
    // untouched, so a caller cannot rely on a text being set.
    if (empty())
        return false;
    for (const auto& entry : *this) {
        // Deleted values are not valid either, so one of them is enough to hold the letter back.
        if (!entry.second.isValid()) {
            error = "Field name: \"" + entry.second.name() + '"';
            return false;
        }
    }
    return primaryAddressField() != nullptr;
}

bool ExtractedFields::hasEdited() const
{
    return std::any_of(begin(), end(), [](const auto& entry) {
        // Deletion is tested separately because setDeleted changes only the type, not the edited
        // flag.
        return entry.second.edited() || entry.second.valueType() == ExtractedField::DELETED;
    });
}

ExtractedField* ExtractedFields::findField(const std::string& name)
{
    // When a name occurs more than once, the entry with the highest priority is found.
    for (auto& entry : *this) {
        if (entry.second.name() == name)
            return &entry.second;
    }
    return nullptr;
}

const ExtractedField* ExtractedFields::primaryAddressField() const
{
    // Entries run from the highest priority down, so the first match is the most important
    // recipient address that is sent.
    for (const auto& entry : *this) {
        if (entry.second.priority() > 0 && entry.second.sendToServer())
            return &entry.second;
    }
    return nullptr;
}

} // namespace Cfg

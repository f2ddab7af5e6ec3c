/*
 * Turns the JSON settings of one extraction rule into an object and back, runs the rule on a
 * zone's text, and supplies the built-in rules. Construction lowers the name, has the validation
 * built from the same JSON, then lets fix settle the settings that depend on each other.
 * extractField searches, tidies the captured text and hands out an unvalidated value; validate is
 * a separate, later step that passes it to the validation object. The compiled expression is a
 * cache tied to the expression's text.
 */
#include "servicelib/cfg/ExtractField.h"

#include "servicelib/cfg/UnicodeRegex.h"
#include "shared/foundation/Log.h"

#include <algorithm>
#include <stdexcept>

namespace Cfg {

const char* const ExtractField::REGEX_VALUE_GROUP_MARK = "VAL";

ExtractField::ExtractField() = default;

ExtractField::ExtractField(const json::Object& obj)
    : name_(obj["name"].asString()),
      mark_(static_cast<LetterSeparatorMark>(obj["mark"].asIntSafe())),
      ignoreFontMetrics_(obj["ignore_font_metrics"].asBoolSafe()),
      valueExtract_(obj["value_extract"].asStringSafe()),
      priority_(static_cast<int>(obj["priority"].asIntSafe())),
      obligatory_(obj["obligatory"].asBoolSafe()),
      width_(static_cast<std::uint64_t>(obj["width"].asIntSafe())),
      makeOneLine_(obj["make_one_line"].asBoolSafe()),
      sendToServer_(obj["send_to_server"].asBoolSafe()),
      ignoreOnGroup_(static_cast<IgnoreOnGroup>(obj["ignore_on_group"].asIntSafe())),
      nameIsRedirectMatch_(obj["name_is_redirect_match"].asBoolSafe()),
      postalMatch_(static_cast<FieldPostalMatch>(obj["postal_match"].asIntSafe())),
      cmpIgnoreCase_(obj["compare_ignore_case"].asBoolSafe()),
      cmpIgnoreExtraSpaces_(obj["compare_ignore_extra_spaces"].asBoolSafe()),
      cleanInvalid_(static_cast<CleanInvalidEnum>(obj["clean_invalid"].asIntSafe()))
{
    // The default value takes the field's name when it is made, so the name gets its
    // final form first; otherwise an address field's default would carry a name that
    // its own field no longer has.
    lowerAddressName();
    validation_ = Validation::createImpl(obj, *this);
    // For a positive priority this discards the default value that the factory may just have made:
    // a field of priority 2 ends up with none, whatever "default_value" says.
    fix();
}

// The validation is cloned because fix may strip the default from one field's validation and must
// not touch the other's. The compiled expression is left out; the copy compiles its own on first
// use.
ExtractField::ExtractField(const ExtractField& other)
    : validation_(other.validation_ ? other.validation_->clone() : nullptr),
      name_(other.name_),
      mark_(other.mark_),
      ignoreFontMetrics_(other.ignoreFontMetrics_),
      valueExtract_(other.valueExtract_),
      priority_(other.priority_),
      obligatory_(other.obligatory_),
      width_(other.width_),
      makeOneLine_(other.makeOneLine_),
      sendToServer_(other.sendToServer_),
      ignoreOnGroup_(other.ignoreOnGroup_),
      nameIsRedirectMatch_(other.nameIsRedirectMatch_),
      postalMatch_(other.postalMatch_),
      cmpIgnoreCase_(other.cmpIgnoreCase_),
      cmpIgnoreExtraSpaces_(other.cmpIgnoreExtraSpaces_),
      cleanInvalid_(other.cleanInvalid_)
{
}

ExtractField::ExtractField(ExtractField&& other) noexcept = default;
ExtractField& ExtractField::operator=(ExtractField&& other) noexcept = default;
ExtractField::~ExtractField() = default;

ExtractField& ExtractField::operator=(const ExtractField& other)
{
    if (this != &other) {
        // Copying first means that a clone that throws leaves this field as it was. The move also
        // replaces compiled_ with the copy's empty one, so nothing compiled for the old text
        // survives.
        ExtractField copy(other);
        *this = std::move(copy);
    }
    return *this;
}

bool ExtractField::operator==(const ExtractField& other) const
{
    const bool sameValidation = (validation_ && other.validation_) ? *validation_ == *other.validation_
                                                                    : !validation_ && !other.validation_;
    return mark_ == other.mark_ && ignoreFontMetrics_ == other.ignoreFontMetrics_ && priority_ == other.priority_ &&
           obligatory_ == other.obligatory_ && makeOneLine_ == other.makeOneLine_ &&
           sendToServer_ == other.sendToServer_ && ignoreOnGroup_ == other.ignoreOnGroup_ &&
           width_ == other.width_ && nameIsRedirectMatch_ == other.nameIsRedirectMatch_ &&
           postalMatch_ == other.postalMatch_ && cmpIgnoreCase_ == other.cmpIgnoreCase_ &&
           cmpIgnoreExtraSpaces_ == other.cmpIgnoreExtraSpaces_ && cleanInvalid_ == other.cleanInvalid_ &&
           name_ == other.name_ && valueExtract_ == other.valueExtract_ && sameValidation;
}

json::Object ExtractField::serialize() const
{
    const Validation& validation = requireValidation();
    json::Object obj{{"name", name_}};
    if (!valueExtract_.empty())
        obj["value_extract"] = valueExtract_;
    if (mark_ != LETTER_SEPARATOR_NONE)
        obj["mark"] = static_cast<int>(mark_);
    if (ignoreFontMetrics_)
        obj["ignore_font_metrics"] = true;
    if (priority_ != 0)
        obj["priority"] = priority_;
    if (obligatory_)
        obj["obligatory"] = true;
    if (makeOneLine_)
        obj["make_one_line"] = true;
    if (sendToServer_)
        obj["send_to_server"] = true;
    if (width_ != 0)
        obj["width"] = static_cast<unsigned long long>(width_);
    if (ignoreOnGroup_ != IGNORE_ON_GROUP_COMPARE)
        obj["ignore_on_group"] = static_cast<int>(ignoreOnGroup_);
    if (nameIsRedirectMatch_)
        obj["name_is_redirect_match"] = true;
    if (postalMatch_ != FIELD_POSTAL_MATCH_NONE)
        obj["postal_match"] = static_cast<int>(postalMatch_);
    if (cmpIgnoreCase_)
        obj["compare_ignore_case"] = true;
    if (cmpIgnoreExtraSpaces_)
        obj["compare_ignore_extra_spaces"] = true;
    if (cleanInvalid_ != CLEAN_INVALID_DEFAULT)
        obj["clean_invalid"] = static_cast<int>(cleanInvalid_);
    // The validation adds its keys to this same flat object, so none of them may reuse a key
    // written above.
    validation.serialize(obj);
    return obj;
}

const ExtractField::Validation& ExtractField::validation() const { return requireValidation(); }

// Const, yet it returns a changeable reference, because fix must alter the validation through it.
// Default-constructed and moved-from fields have no validation and end in the throw.
ExtractField::Validation& ExtractField::requireValidation() const
{
    if (!validation_)
        throw std::runtime_error("Extraction field \"" + name_ + "\" has no validation");
    return *validation_;
}

void ExtractField::setRegex(std::string regex)
{
    valueExtract_ = std::move(regex);
    // extractField compiles only when compiled_ is null, so without this reset it would go on
    // searching for the previous expression.
    compiled_.reset();
}

void ExtractField::setValidation(std::unique_ptr<Validation> validation) { validation_ = std::move(validation); }

void ExtractField::fix()
{
    Validation& validation = requireValidation();
    lowerAddressName();
    if (!obligatory_ && mark_ != LETTER_SEPARATOR_NONE)
        obligatory_ = true;
    // Only positive priorities lose the default: a field of priority -1 has its name lowered but
    // keeps its default value.
    if (priority_ > 0)
        validation.dropDefault();
}

void ExtractField::lowerAddressName()
{
    if (priority_ == 0)
        return;
    // Bytes of multi-byte UTF-8 characters lie outside 'A' to 'Z' and pass unchanged. 'M' (77)
    // becomes 77 - 65 + 97 = 109, which is 'm', so "E-Mail" ends as "e-mail".
    for (char& c : name_) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
}

// Names are compared byte for byte, so "Fax" and "fax" differ. Two fields of priority 2 clash,
// while two of priority 0 can coexist, because equal priorities count only above zero.
bool ExtractField::fieldsCanCoexist(const ExtractField& other) const
{
    if (name_ == other.name_)
        return false;
    return !(priority_ == other.priority_ && priority_ > 0);
}

bool ExtractField::canClean() const noexcept
{
    switch (cleanInvalid_) {
    case CLEAN_INVALID_DEFAULT:
        return priority_ > 0;
    case CLEAN_INVALID_ALWAYS:
        return true;
    default:
        return false;
    }
}

void ExtractField::validate(ExtractedField& value) const
{
    if (value.valueType() == ExtractedField::NOT_VALIDATED)
        requireValidation().validate(value);
}

std::shared_ptr<ExtractedField> ExtractField::fallback() const
{
    // The default is copied so that callers can alter their value without changing the rule's own,
    // and so that its address differs from defaultValue(), which marks a match that was too wide.
    const ExtractedField* def = requireValidation().defaultValue();
    return def ? std::make_shared<ExtractedField>(*def) : nullptr;
}

std::shared_ptr<ExtractedField> ExtractField::extractField(std::string& text, const WidthMeasurer& measurer) const
{
    const Validation& validation = requireValidation();
    if (valueExtract_.empty())
        return fallback();
    // Compilation stands outside the try block below, so a syntax error or a missing group reaches
    // the caller instead of being logged as a failed search.
    if (!compiled_) {
        UnicodeRegexPtr re = compileUnicodeRegex(valueExtract_);
        // Not kept: every call fails the same way until the expression changes.
        if (!hasNamedGroup(re->re, REGEX_VALUE_GROUP_MARK))
            throw std::runtime_error("Regular expression missing named value group");
        compiled_ = std::move(re);
    }

    try {
        boost::match_results<std::string::const_iterator> m;
        if (!boost::u32regex_search(text, m, compiled_->re))
            return fallback();
        const auto& group = m[REGEX_VALUE_GROUP_MARK];
        // The expression can match while VAL took no part, as a|(?<VAL>b) does on "a"; that counts
        // as no match.
        if (!group.matched)
            return fallback();
        // The value is copied, and the offsets below are worked out, before text changes: erase
        // invalidates the iterators held in m and group.
        std::string value(group.first, group.second);
        const auto offset = static_cast<std::size_t>(m[0].first - text.cbegin());
        const auto length = static_cast<std::size_t>(m[0].second - m[0].first);

        if (measurer) {
            // The measured range is the whole match, label included, not just VAL. A width_ of 0
            // sets no limit; with 14000, a width of 14000 passes and 14001 is rejected.
            const std::size_t width = measurer(offset, length);
            if (width_ != 0 && width > width_)
                return validation.default_; // the caller tells a rejection by this very object
        } else {
            text.erase(offset, length);
        }

        // Line feeds vanish without a space in their place, but a carriage return becomes a space
        // just after: "12\n34" gives "1234" and "12\r\n34" gives "12 34".
        if (makeOneLine_)
            value.erase(std::remove(value.begin(), value.end(), NEW_LINE), value.end());
        std::replace_if(
            value.begin(), value.end(), [](char c) { return c == '\t' || c == '\v' || c == '\f' || c == '\r'; },
            SPACE);

        return std::make_shared<ExtractedField>(name_, json::Value(value), priority_, sendToServer_, ignoreOnGroup_,
                                                cmpIgnoreCase_, cmpIgnoreExtraSpaces_, canClean(),
                                                ExtractedField::NOT_VALIDATED);
    } catch (const std::exception& e) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Extract field failed. " << e.what() << std::endl;
    }
    return fallback();
}

namespace {

ExtractField builtIn(json::Object obj)
{
    obj["send_to_server"] = true;
    return ExtractField(obj);
}

} // namespace

const ExtractField& ExtractField::DefReference()
{
    static const ExtractField field =
        builtIn({{"name", "reference"}, {"value_extract", R"(^(?i:ref):+\h*(?<VAL>\S.*)$)"}});
    return field;
}

const ExtractField& ExtractField::DefEmail()
{
    static const ExtractField field = builtIn({{"name", "email"},
                                               {"value_extract", R"(^(?i:email):+\h*(?<VAL>.*)$)"},
                                               {"value_match", R"(\S.*@\S.*\.\S.*)"},
                                               {"priority", 2}});
    return field;
}

const ExtractField& ExtractField::DefFax()
{
    static const ExtractField field = builtIn({{"name", "fax"},
                                               {"value_extract", R"(^(?i:fax):+\h*(?<VAL>.*)$)"},
                                               {"value_match", R"(\S.*)"},
                                               {"priority", 3}});
    return field;
}

const ExtractField& ExtractField::DefSms()
{
    static const ExtractField field = builtIn({{"name", "sms"},
                                               {"value_extract", R"(^(?i:sms):+\h*(?<VAL>.*)$)"},
                                               {"value_match", R"(\S.*)"},
                                               {"priority", 4}});
    return field;
}

const ExtractField& ExtractField::DefPostal()
{
    // \A and \Z tie the match to the whole zone text, apart from closing line breaks, and limit
    // VAL to 8 * 73 + 72 = 656 characters. value_match asks for at least two pieces, so a one-line
    // block is extracted but fails validation.
    static const ExtractField field = builtIn({{"name", "postal"},
                                               {"value_extract", R"(\A(?<VAL>(.{1,72}\n){0,8}.{1,72})\Z)"},
                                               {"value_match", R"((.{1,72}(\n|$)){2,7})"},
                                               {"priority", 1},
                                               {"width", 14000},
                                               {"compare_ignore_case", true},
                                               {"compare_ignore_extra_spaces", true}});
    return field;
}

} // namespace Cfg

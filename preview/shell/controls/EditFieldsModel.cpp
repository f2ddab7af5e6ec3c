/*
 * Edits a container of extracted fields, keyed by priority, through one selected position.
 * selected_ is an index, and current() walks to the entry each time it is needed. Editing,
 * undeleting, restoring and adding all end in validate, so shown() can derive the invalid mark
 * from the field's value type. Deleting only marks a field and keeps a copy of it by name in
 * beforeDelete_, from which toggleDeleted can bring it back.
 */
#include "preview/shell/controls/EditFieldsModel.h"

#include <algorithm>
#include <iterator>
#include <stdexcept>

namespace {

// The display text with Windows line breaks shown as single line feeds, so that reading
// the edit back is no change.
std::string displayed(const Cfg::ExtractedField& field)
{
    std::string text = field.valueToStr();
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a '\r' directly before '\n' is dropped: "a\r\nb" becomes "a\nb", while a lone '\r'
        // stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

// A value deleted before this editor opened, as text the validation can read again.
std::string valueText(const json::Value& value)
{
    if (value.isString())
        return value.asString();
    if (value.isInt())
        return std::to_string(value.asInt());
    if (value.isFloat())
        return std::to_string(value.asFloat());
    // Any other kind of value comes back as empty text.
    return std::string();
}

// Makes a new field with the old one's name and settings but another value. It starts as
// NOT_VALIDATED, so callers run validate once it is in place.
Cfg::ExtractedField rebuilt(const Cfg::ExtractedField& field, json::Value value)
{
    return Cfg::ExtractedField(field.name(), std::move(value), field.priority(), field.sendToServer(),
                               field.ignoreType(), field.cmpIgnoreCase(), field.cmpIgnoreExtraSpaces(),
                               field.canClean(), Cfg::ExtractedField::NOT_VALIDATED);
}

} // namespace

EditFieldsModel::EditFieldsModel(Cfg::ExtractedFields& fields, const Cfg::ExtractZones& zones)
    : fields_(fields), zones_(zones)
{
}

std::vector<std::string> EditFieldsModel::names() const
{
    std::vector<std::string> names;
    names.reserve(fields_.size());
    for (const auto& [priority, field] : fields_)
        names.push_back(field.name());
    return names;
}

// Whether a field is present is decided by the preset's isMyField and not by comparing names here.
// A deleted field is still in the container, so it is not offered again; undeleting brings it
// back.
std::vector<std::string> EditFieldsModel::addableNames() const
{
    std::vector<std::string> names;
    for (const Cfg::ExtractZone& zone : zones_) {
        for (const Cfg::ExtractField& field : zone.fields()) {
            const bool present = std::any_of(fields_.begin(), fields_.end(),
                                             [&](const auto& entry) { return field.isMyField(entry.second); });
            if (!present)
                names.push_back(field.name());
        }
    }
    return names;
}

// With three fields, 2 selects the last one and 5 falls back to 0; with none, nothing is selected.
void EditFieldsModel::select(std::size_t pos)
{
    if (fields_.empty())
        selected_.reset();
    else
        selected_ = pos < fields_.size() ? pos : 0;
}

Cfg::ExtractedField* EditFieldsModel::current()
{
    if (!selected_ || *selected_ >= fields_.size())
        return nullptr;
    return &std::next(fields_.begin(), static_cast<std::ptrdiff_t>(*selected_))->second;
}

const Cfg::ExtractedField* EditFieldsModel::current() const
{
    // The other overload changes nothing itself, so calling it from a const method is sound.
    return const_cast<EditFieldsModel*>(this)->current();
}

EditFieldsModel::Shown EditFieldsModel::shown() const
{
    Shown shown;
    const Cfg::ExtractedField* field = current();
    if (!field)
        return shown;
    shown.hasField = true;
    shown.value = displayed(*field);
    // Without an edit the current value is also the extracted one.
    shown.extracted = field->edited() ? field->originalStrValue() : shown.value;
    shown.deleted = field->valueType() == Cfg::ExtractedField::DELETED;
    shown.restoreEnabled = field->edited() && !shown.deleted;
    shown.toggleEnabled = true;
    // This rests on the order of the value types: one added at or above INVALID would show the
    // mark unless it is excluded here, as NOT_VALIDATED is.
    shown.invalidShown = !shown.deleted && field->valueType() >= Cfg::ExtractedField::INVALID &&
                         field->valueType() != Cfg::ExtractedField::NOT_VALIDATED;
    return shown;
}

void EditFieldsModel::validate(Cfg::ExtractedField& field) const
{
    try {
        // The lookup is inside the try as well, so a throw from it also ends in an invalid mark
        // and does not reach the dialog.
        zones_.field(field.name()).validate(field);
    } catch (const std::exception&) {
        // A value of a type its validation cannot read (a number left unvalidated).
        field.setInvalid();
    }
}

bool EditFieldsModel::editValue(const std::string& text)
{
    Cfg::ExtractedField* field = current();
    if (!field || field->valueType() == Cfg::ExtractedField::DELETED)
        return false;
    // Compared in displayed form, since the edit holds single line feeds: a stored "a\r\nb" reads
    // back as "a\nb" and must not count as an edit.
    if (text == displayed(*field))
        return false;
    if (!field->setEditedValue(text, false))
        return false;
    validate(*field);
    return true;
}

void EditFieldsModel::toggleDeleted()
{
    Cfg::ExtractedField* field = current();
    if (!field)
        return;
    if (field->valueType() != Cfg::ExtractedField::DELETED) {
        // The copy has to be taken before setDeleted changes the field. A later deletion under the
        // same name replaces it.
        beforeDelete_.insert_or_assign(field->name(), *field);
        field->setDeleted();
        return;
    }
    // An edited field is rebuilt in two steps to keep its original apart from the edit: with
    // original "10" and edit "12" it starts as "10" and then takes "12". An unedited one comes
    // back from the kept copy, or, if it was deleted before this model saw it, from the text of
    // its raw value.
    if (field->edited()) {
        Cfg::ExtractedField fresh = rebuilt(*field, json::Value(field->originalStrValue()));
        fresh.setEditedValue(field->rawValue().asStringSafe(), true);
        *field = std::move(fresh);
    } else if (const auto kept = beforeDelete_.find(field->name()); kept != beforeDelete_.end()) {
        *field = kept->second;
    } else {
        *field = rebuilt(*field, json::Value(valueText(field->rawValue())));
    }
    beforeDelete_.erase(field->name());
    validate(*field);
}

void EditFieldsModel::restore()
{
    Cfg::ExtractedField* field = current();
    if (!field || !field->edited())
        return;
    *field = rebuilt(*field, json::Value(field->originalStrValue()));
    // NOT_VALIDATED shows no mark, so without this check an original value that is invalid would
    // look valid after a restore.
    validate(*field);
}

// Both refusals come before any change, so a throw leaves the fields and the selection as they
// were.
std::size_t EditFieldsModel::addNew(const std::string& name)
{
    const Cfg::ExtractField* preset = zones_.findField(name);
    if (!preset)
        throw std::invalid_argument("The preset has no field " + name);
    if (std::any_of(fields_.begin(), fields_.end(), [&](const auto& entry) { return entry.second.name() == name; }))
        throw std::invalid_argument("The letter already has the field " + name);
    Cfg::ExtractedField field(preset->name(), json::Value(), preset->priority(), preset->sendToServer(),
                              preset->ignoreOnGroup(), preset->cmpIgnoreCase(), preset->cmpIgnoreExtraSpaces(),
                              preset->canClean(), Cfg::ExtractedField::NOT_VALIDATED);
    // The new field counts as edited from the start, with empty text over a null value.
    field.setEditedValue(std::string(), true);
    const auto at = fields_.emplace(field.priority(), std::move(field));
    validate(at->second);
    // The key decides where the entry lands, and entries behind it move up by one, so the position
    // is counted after the insertion. Landing second of three gives 1.
    selected_ = static_cast<std::size_t>(std::distance(fields_.begin(), at));
    return *selected_;
}

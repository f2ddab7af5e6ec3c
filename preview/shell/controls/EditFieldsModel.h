#pragma once

#include "servicelib/cfg/ExtractZone.h"
#include "servicelib/cfg/ExtractedField.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

// The rules of the extracted-fields editor of one letter, free of widgets. It works on
// the fields it is given (the editor's own copy) and validates them with the extraction
// fields of the mailing's document preset.
class EditFieldsModel {
public:
    // What the editor shows for the selected field.
    struct Shown {
        bool hasField = false;
        std::string value;     // UTF-8, line feeds for line breaks
        std::string extracted; // the value before any edit
        bool restoreEnabled = false;
        bool toggleEnabled = false;
        bool deleted = false; // the toggle reads "Undelete Field" and the value is read-only
        bool invalidShown = false;
    };

    // Both must outlive the model.
    EditFieldsModel(Cfg::ExtractedFields& fields, const Cfg::ExtractZones& zones);

    // The names of the fields in their order.
    std::vector<std::string> names() const;
    // The preset's field names, zone by zone, that the letter has no field of yet.
    std::vector<std::string> addableNames() const;

    // Selects the field at pos (0 when out of range; nothing without fields).
    void select(std::size_t pos);
    std::optional<std::size_t> selected() const noexcept { return selected_; }
    Shown shown() const;

    // The user's text for the selected field. True when it changed the field (which is
    // then validated again).
    bool editValue(const std::string& text);
    // "Delete Field" / "Undelete Field": an undeleted field keeps its edit.
    void toggleDeleted();
    // Back to the extracted value, validated.
    void restore();
    // Adds an empty edited field of that preset field in priority order, validated, and
    // selects it; its position. Throws std::invalid_argument for a name the preset lacks
    // or the letter already has.
    std::size_t addNew(const std::string& name);

private:
    Cfg::ExtractedField* current();
    const Cfg::ExtractedField* current() const;
    void validate(Cfg::ExtractedField& field) const;

    Cfg::ExtractedFields& fields_;
    const Cfg::ExtractZones& zones_;
    // Fields as they were when this editor deleted them: a value that is no text (a
    // number, a date) cannot be validated again from its JSON form.
    std::map<std::string, Cfg::ExtractedField> beforeDelete_;
    std::optional<std::size_t> selected_;
};

/*
 * Turns a chooser index into a new extraction field. makeField asks the model for five built-in
 * fields and passes other indexes to templateObject, whose JSON goes through the field's
 * constructor; an index neither switch knows ends in an exception.
 */
#include "preview/wizard/zones/FieldTemplates.h"

#include <stdexcept>

namespace FieldTemplates {

namespace {

// The five built-in choices have no case here and would throw, so calls must come through
// makeField.
json::Object templateObject(int choice)
{
    switch (choice) {
    case NOTIFICATION_ADDRESS:
        // On "SMS:: 42" the group VAL captures "42": the prefix matches in either case, one or
        // more colons must follow, and blanks after them are skipped.
        return {{"name", "sms"},
                {"value_extract", R"(^(?i:sms):+\h*(?<VAL>.*)$)"},
                {"value_match", R"(\S.*)"},
                {"priority", -1},
                {"send_to_server", true}};
    case LETTER_START_MARK:
        return {{"name", "lettermark"}, {"value_extract", LETTER_START_EXPRESSION}, {"mark", 1}};
    case LETTER_PAGES_MARK:
        return {{"name", "pagecount"}, {"value_extract", PAGE_COUNT_EXPRESSION}, {"mark", 2}, {"ignore_on_group", 1}};
    case REDACT_TEXT:
        return {{"name", "redacttext"}, {"value_extract", R"((\A(?<VAL>tag)\h*))"}, {"ignore_on_group", 4}};
    case CUSTOM:
        return {{"name", ""}};
    default:
        throw std::out_of_range("No extraction field template " + std::to_string(choice));
    }
}

} // namespace

Cfg::ExtractField makeField(int choice)
{
    switch (choice) {
    case POSTAL:
        return Cfg::ExtractField::DefPostal();
    case EMAIL:
        return Cfg::ExtractField::DefEmail();
    case FAX:
        return Cfg::ExtractField::DefFax();
    case SMS:
        return Cfg::ExtractField::DefSms();
    case REFERENCE:
        return Cfg::ExtractField::DefReference();
    default:
        // The JSON constructor gives every missing key its default and runs fix.
        return Cfg::ExtractField(templateObject(choice));
    }
}

} // namespace FieldTemplates

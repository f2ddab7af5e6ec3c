/*
 * Holds an edited extraction field as plain values, keeps the enabled states in step with them,
 * and turns them back into a field. The constructor loads the values, the handlers change them,
 * and buildResult() writes them into result_. ok() mends and compiles the two expressions, builds
 * the field, and then runs its checks on both the values and the built field, stopping at the
 * first one that fails with the control to focus. The checks that read result_ therefore need a
 * build before them.
 */
#include "preview/wizard/zones/ExtractionFieldRules.h"

#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/Prompts.h"
#include "preview/shell/StringConv.h"
#include "preview/wizard/zones/ExpressionCheck.h"
#include "preview/wizard/zones/NumberText.h"

#include <cfloat>
#include <cstdint>
#include <limits>

const QString ExtractionFieldRules::VALUE_ERROR = QStringLiteral("Extraction Field Value Error");
const QString ExtractionFieldRules::VALUE_WARNING = QStringLiteral("Extraction Field Value Warning");
const QString ExtractionFieldRules::INVALID_TEXT =
    QStringLiteral("Invalid text.\r\nPlease amend your input data or validation expression.");

namespace {

constexpr int LETTER_PAGES = Cfg::LETTER_SEPARATOR_LETTER_PAGES;

// An empty text becomes an empty JSON value, the same state the constructor tests with isEmpty()
// when it reads a bound. Other text is handed on as a JSON string, for number types too.
json::Value boundValue(const QString& text)
{
    return text.isEmpty() ? json::Value() : json::Value(toUtf8(text));
}

// The comparison is exact, so a name that differs from a built-in one only in case counts as non
// standard and makes ok() ask for confirmation.
bool isBuiltInName(const std::string& name)
{
    for (const Cfg::ExtractField* field :
         {&Cfg::ExtractField::DefPostal(), &Cfg::ExtractField::DefEmail(), &Cfg::ExtractField::DefFax(),
          &Cfg::ExtractField::DefSms(), &Cfg::ExtractField::DefReference()})
        if (field->name() == name)
            return true;
    return false;
}

// Returns the button pressed, which the questions in ok() compare with IDOK or IDYES. The defaults
// suit a plain error box.
int show(qtmfc::Prompts& prompts, QWidget* parent, const QString& caption, const QString& text,
         qtmfc::PromptIcon icon = qtmfc::PromptIcon::Error, qtmfc::PromptButtons buttons = qtmfc::PromptButtons::Ok)
{
    return prompts.show({caption, text, icon, buttons}, parent);
}

} // namespace

ExtractionFieldRules::ExtractionFieldRules(const Cfg::ExtractField& field, bool isNew, FieldConflictCheck check)
    : check_(std::move(check)), initialName_(isNew ? std::string() : field.name()),
      nameIsRedirectMatch_(field.nameIsRedirectMatch()), postalMatch_(field.postalMatchType())
{
    Values& v = values_;
    v.name = fromUtf8(field.name());
    v.extract = fromUtf8(field.strRegex());
    v.obligatory = field.mustHave();
    v.ignoreFontMetrics = field.ignoreFontMetrics();
    // The limit is applied in 64 bits before the cast; narrowing first could turn 4294967301 into
    // 5 instead of 999999.
    v.width = static_cast<unsigned>(std::min<std::uint64_t>(field.maxWidth(), MAX_WIDTH));
    v.makeOneLine = field.make1Line();
    v.sendToServer = field.sendToServer();
    v.mark = field.mark();
    v.grouping = field.ignoreOnGroup() + GROUPING_OFFSET;
    v.priority = field.priority();
    v.ignoreCase = field.cmpIgnoreCase();
    v.ignoreExtraSpaces = field.cmpIgnoreExtraSpaces();
    v.cleanInvalid = field.cleanInvalid();
    // A field without validation keeps the initial values: data type 0, no expression, no bounds
    // and no default.
    if (field.hasValidation()) {
        const Cfg::ExtractField::Validation& validation = field.validation();
        v.dataType = validation.fieldValueType();
        v.match = fromUtf8(validation.strRegex());
        if (const json::Value min = validation.minVal(); !min.isEmpty())
            v.minText = fromUtf8(min.dump());
        if (const json::Value max = validation.maxVal(); !max.isEmpty())
            v.maxText = fromUtf8(max.dump());
        if (const Cfg::ExtractedField* def = validation.defaultValue())
            v.defaultText = fromUtf8(def->valueToStr());
    }
    // Both updates derive their states from the values, so they have to come after the loading.
    // The first one also sets the ticks of the bounds, which the field does not store separately.
    updateValidationControls();
    updateGroupingControls();
}

ExtractionFieldRules::~ExtractionFieldRules() = default;

// Priorities 1 to 5 select the items 0 to 4. Other numbers are shown as text: 7 as "7" with the
// combo enabled, 0 or -1 as text with it disabled.
ExtractionFieldRules::PriorityShown ExtractionFieldRules::priorityShown() const
{
    PriorityShown shown;
    const int priority = values_.priority;
    shown.enabled = priority > 0;
    if (priority > 0 && priority <= PRIORITY_ITEMS)
        shown.item = priority - 1;
    else
        shown.text = QString::number(priority);
    return shown;
}

int ExtractionFieldRules::purposeIndex() const
{
    return values_.priority <= 0 ? values_.priority + 1 : 2;
}

// Cuts the text after an optional sign and the digits that follow, then converts that part: " 12
// abc" gives 12 and "-1" gives -1. A lone sign or a number too large for int fails the conversion
// and gives 0.
int ExtractionFieldRules::readPriority(const QString& text)
{
    const QString trimmed = text.trimmed();
    qsizetype end = 0;
    if (end < trimmed.size() && (trimmed[end] == u'-' || trimmed[end] == u'+'))
        ++end;
    while (end < trimmed.size() && trimmed[end] >= u'0' && trimmed[end] <= u'9')
        ++end;
    bool ok = false;
    const int value = trimmed.left(end).toInt(&ok);
    return ok ? value : 0;
}

// Derives what is enabled from the data type and the texts, and for types other than string the
// ticks of the bounds as well. Callers must therefore set the bound texts first.
void ExtractionFieldRules::updateValidationControls()
{
    States& s = states_;
    s.cleanInvalid = !values_.match.isEmpty();
    if (values_.dataType == Cfg::FIELD_VALUE_STRING) {
        // A string has no bounds to edit. The ticks stay as they are, and checkMinMax() does not
        // read them for this type.
        s.minCheck = s.maxCheck = s.minEdit = s.maxEdit = false;
        return;
    }
    s.minCheck = s.maxCheck = true;
    values_.minChecked = s.minEdit = !values_.minText.isEmpty();
    values_.maxChecked = s.maxEdit = !values_.maxText.isEmpty();
}

// Case and extra spaces matter only when grouping compares strings. Only the enabled states change
// here; the two choices themselves stay in the values and buildResult() still writes them.
void ExtractionFieldRules::updateGroupingControls()
{
    const bool compare = values_.grouping - GROUPING_OFFSET == Cfg::IGNORE_ON_GROUP_COMPARE &&
                         values_.dataType == Cfg::FIELD_VALUE_STRING;
    states_.ignoreCase = states_.ignoreExtraSpaces = compare;
}

// Replaces the validation expression with the one a newly created validation of this type reports,
// and drops both bounds, since text typed for the old type need not fit the new one. The default
// text is kept, and ok() tests whether it converts.
void ExtractionFieldRules::applyDataType()
{
    const Cfg::ExtractField empty;
    const auto fresh = Cfg::ExtractField::Validation::create(static_cast<Cfg::FieldValueType>(values_.dataType), {},
                                                             {}, {}, {}, empty);
    values_.match = fromUtf8(fresh->strRegex());
    values_.minText.clear();
    values_.maxText.clear();
    updateValidationControls();
    updateGroupingControls();
}

void ExtractionFieldRules::dataTypeChanged() { applyDataType(); }

namespace {

// A bound's check box: ticked, its edit takes a zero of the data type (a date has none);
// cleared, its text goes.
void tickBound(bool ticked, int dataType, QString& text, bool& checked, bool& editEnabled)
{
    // Tick and edit are set directly, not through updateValidationControls(), which would take the
    // tick from the text: a date bound just ticked has an empty text and would be unticked at
    // once.
    checked = editEnabled = ticked;
    if (!ticked)
        text.clear();
    else if (dataType == Cfg::FIELD_VALUE_INTEGER)
        text = QStringLiteral("0");
    else if (dataType == Cfg::FIELD_VALUE_FLOAT)
        text = QStringLiteral("0.0");
}

} // namespace

void ExtractionFieldRules::minChecked(bool ticked)
{
    tickBound(ticked, values_.dataType, values_.minText, values_.minChecked, states_.minEdit);
}

void ExtractionFieldRules::maxChecked(bool ticked)
{
    tickBound(ticked, values_.dataType, values_.maxText, values_.maxChecked, states_.maxEdit);
}

// Index 0 gives -1, 1 gives 0 and 2 gives 1, so choosing the recipient purpose starts at priority
// 1 whatever the priority was before.
void ExtractionFieldRules::purposeChanged(int index) { values_.priority = index - 1; }

void ExtractionFieldRules::groupingChanged() { updateGroupingControls(); }

// Prepares the field for a page count: an integer from 1 to 1998. The grouping is left alone; ok()
// asks about it when it does not combine values.
void ExtractionFieldRules::letterPagesChosen()
{
    values_.mark = LETTER_PAGES;
    values_.dataType = Cfg::FIELD_VALUE_INTEGER;
    // Reads the data type set above and clears both bounds, so it has to run before the new bounds
    // are stored.
    applyDataType();
    values_.minText = QStringLiteral("1");
    values_.maxText = QStringLiteral("1998");
    // The update inside applyDataType() saw empty bounds and unticked them; this second one ticks
    // them and enables their edits.
    updateValidationControls();
}

// Only this state follows the expression. A full update would also recompute the ticks and untick
// a bound whose edit is still empty.
void ExtractionFieldRules::matchEdited() { states_.cleanInvalid = !values_.match.isEmpty(); }

// Writes all the values into result_, creating it when there is none yet or when takeResult() has
// moved it out. A later build fills the same object again, so a pointer from
// prepareExtractionTest() then shows the new content.
void ExtractionFieldRules::buildResult()
{
    if (!result_)
        result_ = std::make_unique<Cfg::ExtractField>();
    Cfg::ExtractField& f = *result_;
    const Values& v = values_;
    f.setName(toUtf8(v.name));
    f.setRegex(toUtf8(v.extract));
    f.setPriority(v.priority);
    f.setMustHave(v.obligatory);
    f.setWidth(v.width);
    f.setMake1Line(v.makeOneLine);
    f.setMark(static_cast<Cfg::LetterSeparatorMark>(v.mark));
    f.setSendToServer(v.sendToServer);
    f.setIgnoreFontMertics(v.ignoreFontMetrics);
    f.setIgnoreOnGroup(static_cast<Cfg::IgnoreOnGroup>(v.grouping - GROUPING_OFFSET));
    f.setCmpIgnoreCase(v.ignoreCase);
    f.setCmpIgnoreExtraSpaces(v.ignoreExtraSpaces);
    f.setCleanInvalid(static_cast<Cfg::ExtractField::CleanInvalidEnum>(v.cleanInvalid));
    f.setNameIsRedirectMatch(nameIsRedirectMatch_);
    f.setPostalMatch(postalMatch_);
    // The validation comes last because it is created with the field itself as an argument: the
    // field's priority, which decides whether a default is kept, must already be set.
    f.setValidation(Cfg::ExtractField::Validation::create(static_cast<Cfg::FieldValueType>(v.dataType),
                                                          toUtf8(v.match), boundValue(v.minText),
                                                          boundValue(v.maxText), toUtf8(v.defaultText), f));
}

// Needs a built result_. An empty default answers false just like one that does not convert, so
// ok() tests for empty text separately.
bool ExtractionFieldRules::defaultConverts() const
{
    if (values_.defaultText.isEmpty())
        return false;
    // The model keeps no default for a recipient address at all, so the text is read as
    // it would be for a field of the same kind without an address role.
    Cfg::ExtractField probe(*result_);
    probe.setPriority(0);
    // No bounds are passed, so a default outside the minimum and maximum is not held against them
    // here.
    const auto validation = Cfg::ExtractField::Validation::create(
        result_->validation().fieldValueType(), toUtf8(values_.match), {}, {}, toUtf8(values_.defaultText), probe);
    return validation->defaultValue() != nullptr;
}

// Reads the data type from the built field but the bounds from the values, so buildResult() must
// have run on the same values. Only integers and floats have their bounds compared; equal bounds
// pass.
int ExtractionFieldRules::checkMinMax(qtmfc::Prompts& prompts, QWidget* parent) const
{
    const Values& v = values_;
    const Cfg::FieldValueType type = result_->validation().fieldValueType();
    // An empty validation expression is accepted for a non-string type when the extraction
    // expression is empty too, as in a field that relies on its default alone.
    if (v.match.isEmpty() && type != Cfg::FIELD_VALUE_STRING && !v.extract.isEmpty()) {
        show(prompts, parent, VALUE_ERROR,
             QStringLiteral("The selected data type can not have empty validation regular expression!\r\n"
                            "Please correct your regular expression."));
        return ID_MATCH;
    }
    const QString valueErrorText =
        QStringLiteral("Maximum value is smaller then the minimun!\r\nPlease correct the values.");
    if (type == Cfg::FIELD_VALUE_INTEGER) {
        // The lowest integer stands both for text that cannot be read and for no minimum. An
        // unticked bound keeps its extreme start value, so the comparison below passes: a minimum
        // of 10 alone is compared with the largest integer.
        constexpr std::int64_t INVALID = std::numeric_limits<std::int64_t>::min();
        std::int64_t min = INVALID;
        std::int64_t max = std::numeric_limits<std::int64_t>::max();
        if (v.minChecked && (min = parseIntegerText(v.minText)) == INVALID) {
            show(prompts, parent, VALUE_ERROR,
                 QStringLiteral("Invalid integer value specified for minimum!\r\nPlease correct the minimum value."));
            return ID_MIN;
        }
        if (v.maxChecked && (max = parseIntegerText(v.maxText)) == INVALID) {
            show(prompts, parent, VALUE_ERROR,
                 QStringLiteral("Invalid integer value specified for maximum!\r\nPlease correct the maximum value."));
            return ID_MAX;
        }
        // With a minimum of 10 and a maximum of 9 the focus goes to the maximum.
        if (max < min) {
            show(prompts, parent, VALUE_ERROR, valueErrorText);
            return ID_MAX;
        }
    } else if (type == Cfg::FIELD_VALUE_FLOAT) {
        // The same scheme as for integers: -DBL_MAX marks unreadable text, and unticked bounds
        // keep the extremes of double.
        double min = -DBL_MAX;
        double max = DBL_MAX;
        if (v.minChecked && (min = parseFloatText(v.minText)) == -DBL_MAX) {
            show(prompts, parent, VALUE_ERROR,
                 QStringLiteral(
                     "Invalid floating point value specified for minimum!\r\nPlease correct the minimum value."));
            return ID_MIN;
        }
        if (v.maxChecked && (max = parseFloatText(v.maxText)) == -DBL_MAX) {
            show(prompts, parent, VALUE_ERROR,
                 QStringLiteral(
                     "Invalid floating point value specified for maximum!\r\nPlease correct the maximum value."));
            return ID_MAX;
        }
        if (min > max) {
            show(prompts, parent, VALUE_ERROR, valueErrorText);
            return ID_MAX;
        }
    }
    return NO_FOCUS;
}

// The order of the checks decides which problem the user hears about first. A refusal leaves the
// built field in result_, so the opener may take it only after an accepted outcome.
ExtractionFieldRules::Outcome ExtractionFieldRules::ok(qtmfc::Prompts& prompts, QWidget* parent,
                                                       const std::function<void()>& refreshView)
{
    ExpressionCheck expressions(prompts, parent);
    if (!expressions.run(values_.extract, QStringLiteral("Please correct the extraction regular expression.\n\n"),
                         refreshView))
        return {false, ID_EXTRACT};
    if (!expressions.run(values_.match, QStringLiteral("Please correct the validation regular expression.\n\n"),
                         refreshView))
        return {false, ID_MATCH};
    // Built after both expressions passed, because the checks may have rewritten them in the
    // values, and before the checks below, which read result_.
    buildResult();
    if (const int focus = checkMinMax(prompts, parent); focus != NO_FOCUS)
        return {false, focus};

    Values& v = values_;
    if (v.name.isEmpty()) {
        show(prompts, parent, VALUE_ERROR, QStringLiteral("Please enter valid name."));
        return {false, ID_NAME};
    }
    // The box is the last operand, so it opens only for a non standard name that is sent to the
    // server; anything but OK returns to the name.
    if (v.sendToServer && !isBuiltInName(result_->name()) &&
        show(prompts, parent, VALUE_WARNING,
             QStringLiteral("Please confirm the field name.\r\n"
                            "The send to server flag is set and the field is non standard.\r\n"
                            "If the field name is correct please contact ostrel customer support to ensure the "
                            "data will be handled correctly by the ostrel service."),
             qtmfc::PromptIcon::Warning, qtmfc::PromptButtons::OkCancel) != qtmfc::IDOK)
        return {false, ID_NAME};
    // Also picks the control to focus: if the grouping already combines, the data type must be
    // what is wrong. If both are wrong, the grouping comes first.
    const bool combines = v.grouping - GROUPING_OFFSET == Cfg::IGNORE_ON_GROUP_COMBINE;
    if (v.mark == LETTER_PAGES &&
        (result_->validation().fieldValueType() != Cfg::FIELD_VALUE_INTEGER || !combines) &&
        show(prompts, parent, VALUE_WARNING,
             QStringLiteral("The field is used to extract the number of pages in a letter,\r\n"
                            "but the value type and/or grouping options are not appropriate.\r\n\r\n"
                            "Normally such field would have integer data type\r\n"
                            "and would combine values when grouping letters.\r\n\r\n"
                            "Are you sure these options are set correctly?"),
             qtmfc::PromptIcon::Question, qtmfc::PromptButtons::YesNo) != qtmfc::IDYES)
        return {false, combines ? ID_DATA_TYPE : ID_GROUPING};
    // Taken before the default text may be cleared below; the last default check relies on this
    // earlier answer.
    const bool converts = defaultConverts();
    if (converts && v.priority > 0) {
        if (show(prompts, parent, VALUE_WARNING,
                 QStringLiteral("The default value is ignored for address fields!\r\n"
                                "Fields with positive prioprity ( > 0 ) can not have default values.\r\n\r\n"
                                "Press 'Yes' to ignore the default value and continue."),
                 qtmfc::PromptIcon::Question, qtmfc::PromptButtons::YesNo) != qtmfc::IDYES)
            return {false, ID_DEFAULT};
        // Clearing the text also keeps the invalid default check below from firing. The view is
        // refreshed so that the edit shows the default gone, even if a later check refuses the
        // field.
        v.defaultText.clear();
        if (refreshView)
            refreshView();
    }
    // This also stops a recipient address whose default was just dropped and that has no
    // extraction expression, since no source of a value remains.
    if (!result_->validation().defaultValue() && v.extract.isEmpty()) {
        show(prompts, parent, VALUE_WARNING,
             QStringLiteral("The extraction regular expression is empty and no default value provided!\r\n"
                            "No value can be extracted for this field.\r\n\r\n"
                            "Please correct the relevent option."),
             qtmfc::PromptIcon::Warning);
        return {false, ID_EXTRACT};
    }
    if (!v.defaultText.isEmpty() && !converts) {
        show(prompts, parent, VALUE_ERROR,
             QStringLiteral("Invalid default value specified!\r\n"
                            "Although default values are not validated,\r\n"
                            "the validation regex may be used to convert the value.\r\n\r\n"
                            "Please correct the default value option."));
        return {false, ID_DEFAULT};
    }
    // Runs before the conflict check, so that the check judges the field in the form the opener
    // will take.
    result_->fix();
    // Without a check function there is no conflict. The initial name lets the check tell the
    // edited field's own old entry from another field; it is empty for a new field.
    const QString conflict = check_ ? check_(*result_, initialName_) : QString();
    if (!conflict.isEmpty()) {
        show(prompts, parent, VALUE_ERROR, conflict);
        return {false, NO_FOCUS};
    }
    return {true, NO_FOCUS};
}

// Checks the extraction expression alone and skips the questions of ok(), so a half-finished field
// can be tried. The field returned stays owned by the rules and ends with them or with
// takeResult().
const Cfg::ExtractField* ExtractionFieldRules::prepareExtractionTest(qtmfc::Prompts& prompts, QWidget* parent,
                                                                     const std::function<void()>& refreshView)
{
    ExpressionCheck expressions(prompts, parent);
    if (!expressions.run(values_.extract, QStringLiteral("Invalid extraction regular expression.\n\n"), refreshView))
        return nullptr;
    buildResult();
    return result_.get();
}

// Works on the values only and builds no field, so result_ stays as the last build left it. The
// expression is written only when the answer is true.
bool ExtractionFieldRules::prepareValidationTest(qtmfc::Prompts& prompts, QWidget* parent,
                                                 const std::function<void()>& refreshView, std::string& expression)
{
    // Only a string may do without a validation expression, so there is nothing to test and the
    // box says so.
    if (values_.match.isEmpty() && values_.dataType == Cfg::FIELD_VALUE_STRING) {
        show(prompts, parent, QStringLiteral("Test Validation"),
             QStringLiteral("It is valid to have empty validation regular expression."),
             qtmfc::PromptIcon::Information);
        return false;
    }
    ExpressionCheck expressions(prompts, parent);
    if (!expressions.run(values_.match, QStringLiteral("Invalid validation regular expression.\n\n"), refreshView))
        return false;
    // Taken after the check, so the test opens on the rewritten expression if the check changed
    // it.
    expression = toUtf8(values_.match);
    return true;
}

#pragma once

#include "preview/wizard/zones/FieldConflictCheck.h"
#include "servicelib/cfg/ExtractField.h"

#include <QString>

#include <functional>
#include <memory>
#include <string>

class QWidget;

namespace qtmfc {
class Prompts;
}

// The rules of the extraction field editor, free of widgets: what each control shows,
// how the handlers change it, and the checks of OK, which build the field the opener
// stores. The editor reads its controls into values() before a handler runs and shows
// values() and states() after it.
class ExtractionFieldRules {
public:
    // Control ids, also the controls' object names.
    enum Control : int {
        ID_NAME = 1297,
        ID_REDIRECT_MATCH = 1384,
        ID_EXTRACT = 1318,
        ID_TEST_EXTRACT = 1345,
        ID_DATA_TYPE = 1336,
        ID_MATCH = 1135,
        ID_TEST_MATCH = 1351,
        ID_CLEAN_INVALID = 1229,
        ID_MIN_CHECK = 1367,
        ID_MIN = 1218,
        ID_MAX_CHECK = 1370,
        ID_MAX = 1219,
        ID_PURPOSE = 1374,
        ID_PRIORITY_LABEL = 1263,
        ID_PRIORITY = 1228,
        ID_IGNORE_FONT_METRICS = 1268,
        ID_MUST_EXIST = 1267,
        ID_GROUPING = 1225,
        ID_IGNORE_CASE = 1215,
        ID_IGNORE_EXTRA_SPACES = 1217,
        ID_WIDTH = 1203,
        ID_MAKE_ONE_LINE = 1275,
        ID_SEND_TO_SERVER = 1278,
        ID_DEFAULT = 1226,
        ID_MARK_NONE = 1205,
        ID_MARK_LETTER_START = 1361,
        ID_MARK_LETTER_PAGES = 1207,
    };
    static constexpr int NO_FOCUS = -1;
    static constexpr unsigned MAX_WIDTH = 999999;
    // The grouping combo's index is ignore_on_group + 1.
    static constexpr int GROUPING_OFFSET = 1;
    static constexpr int PRIORITY_ITEMS = 5;

    static const QString VALUE_ERROR;   // "Extraction Field Value Error"
    static const QString VALUE_WARNING; // "Extraction Field Value Warning"
    static const QString INVALID_TEXT;  // the validation test's failure text

    struct Values {
        QString name;
        QString extract;
        QString match;
        QString minText;
        QString maxText;
        QString defaultText;
        bool minChecked = false;
        bool maxChecked = false;
        bool obligatory = false;
        bool ignoreFontMetrics = false;
        bool makeOneLine = false;
        bool sendToServer = false;
        unsigned width = 0;
        int mark = 0;
        int dataType = 0;
        int grouping = 0;
        int priority = 0;
        bool ignoreCase = false;
        bool ignoreExtraSpaces = false;
        int cleanInvalid = 0;
    };

    // What is enabled; the check boxes' ticks are values().minChecked and maxChecked.
    struct States {
        bool cleanInvalid = false;
        bool minCheck = false;
        bool maxCheck = false;
        bool minEdit = false;
        bool maxEdit = false;
        bool ignoreCase = false;
        bool ignoreExtraSpaces = false;
    };

    // How the priority combo shows values().priority.
    struct PriorityShown {
        int item = -1;  // the selected item, or -1 with the text below
        QString text;
        bool enabled = false;
    };

    struct Outcome {
        bool accepted = false;
        int focus = NO_FOCUS;
    };

    // check must outlive the rules. A new field has no name to leave out of the check.
    ExtractionFieldRules(const Cfg::ExtractField& field, bool isNew, FieldConflictCheck check);
    ~ExtractionFieldRules();

    Values& values() noexcept { return values_; }
    const Values& values() const noexcept { return values_; }
    const States& states() const noexcept { return states_; }
    PriorityShown priorityShown() const;
    // The Purpose index of the priority: -1 "Notification Address" 0, 0 "Custom Data" 1,
    // positive "Recipient Address" 2 (none for other negative values).
    int purposeIndex() const;
    const std::string& initialName() const noexcept { return initialName_; }

    // The leading decimal number of the priority combo's text ("1 (lowest)" is 1), 0
    // when there is none.
    static int readPriority(const QString& text);

    // Handlers; each works on values() as read from the controls.
    void dataTypeChanged();
    void minChecked(bool ticked);
    void maxChecked(bool ticked);
    void purposeChanged(int index);
    void groupingChanged();
    void letterPagesChosen();
    void matchEdited();

    // OK. refreshView shows values() again (after a rewritten expression or a dropped
    // default) before the box that explains the change. Every box goes to prompts.
    Outcome ok(qtmfc::Prompts& prompts, QWidget* parent, const std::function<void()>& refreshView);
    // The extraction test's field, or null when the expression check failed (its box
    // shown).
    const Cfg::ExtractField* prepareExtractionTest(qtmfc::Prompts& prompts, QWidget* parent,
                                                   const std::function<void()>& refreshView);
    // True with the expression (UTF-8) to open the validation test on; false when a box
    // said why not.
    bool prepareValidationTest(qtmfc::Prompts& prompts, QWidget* parent, const std::function<void()>& refreshView,
                               std::string& expression);

    // The field built by the last OK or extraction test; the opener takes it after IDOK.
    std::unique_ptr<Cfg::ExtractField> takeResult() { return std::move(result_); }
    const Cfg::ExtractField* result() const noexcept { return result_.get(); }

    // The minimum and maximum checks of the built field: a control to focus, or NO_FOCUS.
    int checkMinMax(qtmfc::Prompts& prompts, QWidget* parent) const;

private:
    void updateValidationControls();
    void updateGroupingControls();
    void applyDataType();
    void buildResult();
    // Whether the default text converts for the field's kind, whatever its priority.
    bool defaultConverts() const;

    FieldConflictCheck check_;
    std::string initialName_;
    // Kept from the edited field: the editor does not show them.
    bool nameIsRedirectMatch_ = false;
    Cfg::FieldPostalMatch postalMatch_ = Cfg::FIELD_POSTAL_MATCH_NONE;
    Values values_;
    States states_;
    std::unique_ptr<Cfg::ExtractField> result_;
};

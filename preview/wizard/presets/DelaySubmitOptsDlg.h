/*
 * Declares a modal dialog that pairs Qt widgets with a DelaySubmitOptsRules object. Data goes from
 * the rules into the controls through fill() once at opening and back through read() when OK is
 * pressed, after which schedule() gives the result.
 */
#pragma once

#include "preview/wizard/presets/DelaySubmitOptsRules.h"

#include <QDialog>

#include <array>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QRadioButton;

// "Delay Submit Options": the submission schedule of a mailing preset. The dialog edits
// its own copy; the opener takes schedule() after IDOK.
class DelaySubmitOptsDlg : public QDialog {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 215;
    static constexpr int ID_COUNT = 1221;
    static constexpr int ID_SPLIT = 1215;
    static constexpr int ID_MAX_LETTERS = 1134;
    static constexpr int ID_WEEKDAYS = 1534;
    static constexpr int ID_MONTH_DAYS = 1535;
    static constexpr int ID_DAY_FIRST = 1384; // Monday; 1390 Sunday
    static constexpr int ID_MONTH_DAY_LIST = 1259;
    static constexpr int ID_ADD_MONTH_DAY = 1344;
    static constexpr int ID_MONTH_DAYS_EDIT = 1293;
    static constexpr int ID_HOURS = 1536;
    static constexpr int ID_MINUTES = 1537;
    static constexpr int ID_ADD_TIME = 1345;
    static constexpr int ID_TIMES = 1294;

    // The schedule is copied into rules_, so edits made here do not change the caller's object.
    DelaySubmitOptsDlg(QWidget* parent, const Cfg::DelayInfo& schedule);

    int DoModal();
    // Returns a reference into the dialog, so copy the value before the dialog is destroyed.
    const Cfg::DelayInfo& schedule() const noexcept { return rules_.schedule(); }

private:
    void fill(const DelaySubmitOptsRules::Form& form);
    DelaySubmitOptsRules::Form read() const;
    void chooseDays(DelaySubmitOptsRules::Days days);
    void onOk();

    DelaySubmitOptsRules rules_;
    QComboBox* count_;
    QCheckBox* split_;
    QLineEdit* maxLetters_;
    QRadioButton* weekdays_;
    QRadioButton* monthDays_;
    // Checkable buttons with Monday at index 0; null until the constructor body creates them.
    std::array<QAbstractButton*, 7> dayChecks_{};
    QComboBox* monthDayList_;
    QAbstractButton* addMonthDay_;
    QLineEdit* monthDaysEdit_;
    QComboBox* hours_;
    QComboBox* minutes_;
    QLineEdit* times_;
};

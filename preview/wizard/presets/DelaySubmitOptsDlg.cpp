/*
 * Builds the dialog for a submission schedule and moves values between its widgets and
 * DelaySubmitOptsRules, which holds the working copy and makes the decisions. The constructor lays
 * out the controls, connects them and ends by filling them from rules_.opening(). On OK, onOk()
 * gathers the controls into a Form with read() and hands it to rules_.apply(); an accepted form
 * closes the dialog, a refused one shows the reason and in most cases moves the focus. The two
 * radio buttons decide which day controls are usable, and chooseDays() keeps both sides in step.
 */
#include "preview/wizard/presets/DelaySubmitOptsDlg.h"

#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/Prompts.h"
#include "preview/shell/controls/OkCancelButtons.h"
#include "preview/wizard/zones/DialogSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

using zonedlg::named;
using Rules = DelaySubmitOptsRules;

namespace {

// Lists first to last as two-digit texts, so 5 appears as "05" and the minute list runs "00", "05"
// up to "55".
QComboBox* numberList(int id, int first, int last, int step)
{
    auto* list = named(new QComboBox, id);
    for (int n = first; n <= last; n += step)
        list->addItem(QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')));
    // Adding items to an empty combo box selects the first one. Clearing the selection leaves the
    // text empty, so appendTime() adds nothing until the user has picked a value.
    list->setCurrentIndex(-1);
    return list;
}

QPushButton* addButton(int id)
{
    auto* button = named(new QPushButton(QStringLiteral(">>")), id);
    // Push buttons in a dialog are auto-default unless told otherwise, so Enter could press ">>"
    // instead of OK.
    button->setAutoDefault(false);
    return button;
}

} // namespace

DelaySubmitOptsDlg::DelaySubmitOptsDlg(QWidget* parent, const Cfg::DelayInfo& schedule)
    : QDialog(parent), rules_(schedule), count_(named(new QComboBox, ID_COUNT)),
      split_(named(new QCheckBox(QStringLiteral("Split on Document Preset")), ID_SPLIT)),
      maxLetters_(named(new QLineEdit, ID_MAX_LETTERS)),
      weekdays_(named(new QRadioButton(QStringLiteral("Weekdays")), ID_WEEKDAYS)),
      monthDays_(named(new QRadioButton(QStringLiteral("Month days")), ID_MONTH_DAYS)),
      monthDayList_(named(new QComboBox, ID_MONTH_DAY_LIST)), addMonthDay_(addButton(ID_ADD_MONTH_DAY)),
      monthDaysEdit_(named(new QLineEdit, ID_MONTH_DAYS_EDIT)), hours_(numberList(ID_HOURS, 0, 23, 1)),
      minutes_(numberList(ID_MINUTES, 0, 55, 5)), times_(named(new QLineEdit, ID_TIMES))
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Delay Submit Options"));
    count_->setEditable(true);
    count_->addItems({Rules::COUNT_ALL, Rules::COUNT_NONE, QStringLiteral("5"), QStringLiteral("10"),
                      QStringLiteral("100")});
    // The hint only guides input methods and does not filter typed text, so apply() still checks
    // the number.
    maxLetters_->setInputMethodHints(Qt::ImhDigitsOnly);
    for (int day = 1; day <= 31; ++day)
        monthDayList_->addItem(QString::number(day));
    monthDayList_->setCurrentIndex(-1);

    auto* consolidation = new QGroupBox(QStringLiteral("Consolidation"));
    auto* consolidationGrid = new QGridLayout(consolidation);
    consolidationGrid->addWidget(new QLabel(QStringLiteral("Count")), 0, 0);
    consolidationGrid->addWidget(count_, 0, 1);
    consolidationGrid->addWidget(split_, 1, 0, 1, 2);

    auto* lettersRow = new QHBoxLayout;
    lettersRow->addWidget(new QLabel(QStringLiteral("Max letters")));
    lettersRow->addWidget(maxLetters_);

    // Monday first: index i here matches Form::weekDays[i] and the day number i + 1 that apply()
    // stores.
    static const char* const dayLetters[] = {"M", "T", "W", "T", "F", "S", "S"};
    auto* dayRow = new QHBoxLayout;
    dayRow->addWidget(weekdays_);
    for (std::size_t i = 0; i < dayChecks_.size(); ++i) {
        auto* check = named(new QPushButton(QString::fromLatin1(dayLetters[i])), ID_DAY_FIRST + static_cast<int>(i));
        check->setCheckable(true);
        check->setAutoDefault(false);
        check->setFixedWidth(check->fontMetrics().horizontalAdvance(QStringLiteral("WW")) + 12);
        dayChecks_[i] = check;
        dayRow->addWidget(check);
    }
    dayRow->addStretch();
    auto* monthRow = new QHBoxLayout;
    monthRow->addWidget(monthDays_);
    monthRow->addWidget(monthDayList_);
    monthRow->addWidget(addMonthDay_);
    monthRow->addWidget(monthDaysEdit_, 1);
    QPushButton* addTime = addButton(ID_ADD_TIME);
    auto* timeRow = new QHBoxLayout;
    timeRow->addWidget(new QLabel(QStringLiteral("Time")));
    timeRow->addWidget(hours_);
    timeRow->addWidget(new QLabel(QStringLiteral("h")));
    timeRow->addWidget(minutes_);
    timeRow->addWidget(new QLabel(QStringLiteral("m")));
    timeRow->addWidget(addTime);
    timeRow->addWidget(times_, 1);

    // The day controls start disabled; a radio enables its own.
    for (QAbstractButton* check : dayChecks_)
        check->setEnabled(false);
    monthDayList_->setEnabled(false);
    addMonthDay_->setEnabled(false);
    monthDaysEdit_->setEnabled(false);

    // clicked is not emitted by setChecked(), so chooseDays() can set both radios without calling
    // itself again.
    connect(weekdays_, &QRadioButton::clicked, this, [this] { chooseDays(Rules::Days::Week); });
    connect(monthDays_, &QRadioButton::clicked, this, [this] { chooseDays(Rules::Days::Month); });
    connect(count_, &QComboBox::currentTextChanged, this,
            [this](const QString& text) { split_->setEnabled(Rules::splitEnabled(text)); });
    connect(addMonthDay_, &QPushButton::clicked, this, [this] {
        monthDaysEdit_->setText(Rules::appendMonthDay(monthDaysEdit_->text(), monthDayList_->currentText()));
    });
    connect(addTime, &QPushButton::clicked, this, [this] {
        times_->setText(Rules::appendTime(times_->text(), hours_->currentText(), minutes_->currentText()));
    });

    QDialogButtonBox* buttons = okCancelButtons(*this, [this] { onOk(); });
    // The widgets were created without a parent; installing this layout and adding the rows to it
    // makes them children of the dialog, which then deletes them.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(consolidation);
    layout->addLayout(lettersRow);
    layout->addLayout(dayRow);
    layout->addLayout(monthRow);
    layout->addLayout(timeRow);
    layout->addWidget(buttons);

    // Filling comes last: it needs the dayChecks_ pointers, and chooseDays() has to enable the
    // controls in use after they were all disabled above.
    fill(rules_.opening());
}

int DelaySubmitOptsDlg::DoModal() { return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL; }

void DelaySubmitOptsDlg::fill(const Rules::Form& form)
{
    // A count with its own list entry selects it, such as 5; another, such as 7, goes in as free
    // text. An empty count, used for a negative stored value, clears the text.
    if (const int item = count_->findText(form.count); item >= 0 && !form.count.isEmpty())
        count_->setCurrentIndex(item);
    else
        count_->setEditText(form.count);
    // Set directly too, since currentTextChanged stays silent when the text is already the one
    // filled in, as with the first item.
    split_->setEnabled(Rules::splitEnabled(count_->currentText()));
    split_->setChecked(form.split);
    maxLetters_->setText(form.maxLetters);
    for (std::size_t i = 0; i < dayChecks_.size(); ++i)
        dayChecks_[i]->setChecked(form.weekDays[i]);
    monthDaysEdit_->setText(form.monthDays);
    times_->setText(form.times);
    // Without stored days neither radio is set and the day controls stay disabled, as the
    // constructor left them.
    if (form.days != Rules::Days::None)
        chooseDays(form.days);
}

// Expects Week or Month; None would be treated as Month. Disabled controls keep their contents, so
// switching back and forth loses nothing.
void DelaySubmitOptsDlg::chooseDays(Rules::Days days)
{
    const bool week = days == Rules::Days::Week;
    weekdays_->setChecked(week);
    monthDays_->setChecked(!week);
    for (QAbstractButton* check : dayChecks_)
        check->setEnabled(week);
    monthDayList_->setEnabled(!week);
    addMonthDay_->setEnabled(!week);
    monthDaysEdit_->setEnabled(!week);
}

Rules::Form DelaySubmitOptsDlg::read() const
{
    Rules::Form form;
    form.count = count_->currentText();
    form.split = split_->isChecked();
    form.maxLetters = maxLetters_->text();
    // With neither radio checked the result is None, which apply() refuses.
    form.days = weekdays_->isChecked() ? Rules::Days::Week
                : monthDays_->isChecked() ? Rules::Days::Month
                                          : Rules::Days::None;
    // Both kinds of day input are read whichever radio is set; apply() looks only at the kind
    // named by days.
    for (std::size_t i = 0; i < dayChecks_.size(); ++i)
        form.weekDays[i] = dayChecks_[i]->isChecked();
    form.monthDays = monthDaysEdit_->text();
    form.times = times_->text();
    return form;
}

void DelaySubmitOptsDlg::onOk()
{
    const Rules::Refusal refusal = rules_.apply(read());
    if (!refusal) {
        accept();
        return;
    }
    zonedlg::prompts().show({QString(), refusal.text, qtmfc::PromptIcon::Warning}, this);
    switch (refusal.field) {
    case Rules::Field::Count:
        count_->setFocus();
        break;
    case Rules::Field::MaxLetters:
        zonedlg::focusControl(*this, ID_MAX_LETTERS);
        break;
    case Rules::Field::MonthDays:
        zonedlg::focusControl(*this, ID_MONTH_DAYS_EDIT);
        break;
    case Rules::Field::Times:
        zonedlg::focusControl(*this, ID_TIMES);
        break;
    // Seven buttons share this refusal, as does the case with no radio chosen, so the focus is not
    // sent to any one control.
    case Rules::Field::WeekDays:
    case Rules::Field::None:
        break;
    }
}

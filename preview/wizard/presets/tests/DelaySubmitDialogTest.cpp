// "Delay Submit Options" offscreen, driven by its controls' ids: the radios and the
// count steering what is enabled, the ">>" buttons, and what reaches the opener.
#include "preview/qtmfc/DialogResult.h"
#include "preview/wizard/presets/DelaySubmitOptsDlg.h"
#include "preview/wizard/zones/tests/ZonesTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace {

using zonetest::click;
using zonetest::control;
using D = DelaySubmitOptsDlg;

// The base collects the prompts a dialog raises; tests read them through texts(), captions() and
// prompts.
class DelaySubmitDialog : public zonetest::WithPrompts {};

bool enabled(const QWidget& dialog, int id) { return control(dialog, id)->isEnabled(); }

TEST_F(DelaySubmitDialog, RadiosAndCountEnableTheirControls)
{
    // A default schedule holds neither week days nor month days, so there is nothing to choose a
    // radio by.
    D dialog(nullptr, Cfg::DelayInfo());
    // Neither radio: every day control starts disabled.
    EXPECT_FALSE(control<QRadioButton>(dialog, D::ID_WEEKDAYS)->isChecked());
    EXPECT_FALSE(control<QRadioButton>(dialog, D::ID_MONTH_DAYS)->isChecked());
    // Offsets 0 and 6, the first and last of the seven day buttons, stand for the whole row.
    for (int id : {D::ID_DAY_FIRST, D::ID_DAY_FIRST + 6, D::ID_MONTH_DAY_LIST, D::ID_ADD_MONTH_DAY,
                   D::ID_MONTH_DAYS_EDIT})
        EXPECT_FALSE(enabled(dialog, id)) << id;

    control<QRadioButton>(dialog, D::ID_WEEKDAYS)->click();
    EXPECT_TRUE(enabled(dialog, D::ID_DAY_FIRST + 6));
    EXPECT_FALSE(enabled(dialog, D::ID_MONTH_DAYS_EDIT));
    // Choosing the other radio must also switch off the controls of the first.
    control<QRadioButton>(dialog, D::ID_MONTH_DAYS)->click();
    EXPECT_FALSE(enabled(dialog, D::ID_DAY_FIRST));
    for (int id : {D::ID_MONTH_DAY_LIST, D::ID_ADD_MONTH_DAY, D::ID_MONTH_DAYS_EDIT})
        EXPECT_TRUE(enabled(dialog, id)) << id;

    auto* count = control<QComboBox>(dialog, D::ID_COUNT);
    // Item 1 stands for a count of 1, for which the split check is off.
    count->setCurrentIndex(1);
    EXPECT_FALSE(enabled(dialog, D::ID_SPLIT));
    // The combo also takes typed text, and a typed 7 must enable the check without an item being
    // picked.
    count->setEditText(QStringLiteral("7"));
    EXPECT_TRUE(enabled(dialog, D::ID_SPLIT));
}

TEST_F(DelaySubmitDialog, AddButtonsFillTheEdits)
{
    Cfg::DelayInfo schedule;
    // The stored day opens as "3;", so the added 15 lands behind an existing separator.
    schedule.setDaysInMonth({3});
    D dialog(nullptr, schedule);
    control<QComboBox>(dialog, D::ID_MONTH_DAY_LIST)->setCurrentText(QStringLiteral("15"));
    click(dialog, D::ID_ADD_MONTH_DAY);
    EXPECT_EQ(control<QLineEdit>(dialog, D::ID_MONTH_DAYS_EDIT)->text(), QStringLiteral("3;15;"));
    // No minute chosen yet: nothing added.
    control<QComboBox>(dialog, D::ID_HOURS)->setCurrentText(QStringLiteral("08"));
    click(dialog, D::ID_ADD_TIME);
    EXPECT_TRUE(control<QLineEdit>(dialog, D::ID_TIMES)->text().isEmpty());
    // With both parts chosen the second click adds the time. The edit then holds one entry, as the
    // first click left nothing behind.
    control<QComboBox>(dialog, D::ID_MINUTES)->setCurrentText(QStringLiteral("55"));
    click(dialog, D::ID_ADD_TIME);
    EXPECT_EQ(control<QLineEdit>(dialog, D::ID_TIMES)->text(), QStringLiteral("08:55;"));
}

TEST_F(DelaySubmitDialog, RefusedOkStaysWithTheValuesThenOkStores)
{
    Cfg::DelayInfo schedule;
    // A count above 1 with the split on, so that changing the count to 1 can be seen to clear the
    // split. Both kinds of days are filled to show that the month days are dropped on OK.
    schedule.setCount(5);
    schedule.setConsolidateUseExtrPreset(true);
    schedule.setDaysInWeek({2});
    schedule.setDaysInMonth({9});
    schedule.setMinutesInDay({600});
    const Cfg::DelayInfo original = schedule;

    int result = 0;
    Cfg::DelayInfo stored;
    {
        D dialog(nullptr, schedule);
        // Set up before DoModal, which returns only once the dialog has ended; done tells
        // afterwards that the steps really ran.
        auto done = zonetest::whenDialog(D::DIALOG_ID, [&](QWidget& d) {
            control<QComboBox>(d, D::ID_COUNT)->setCurrentIndex(1);
            control<QPushButton>(d, D::ID_DAY_FIRST + 4)->click(); // Friday
            // The first two times are valid, so the prompt has to name the third piece alone.
            control<QLineEdit>(d, D::ID_TIMES)->setText(QStringLiteral("17:00;08:30;24:00"));
            click(d, qtmfc::IDOK);
            // A refused OK must keep the dialog open with the typed text untouched, so the user
            // can correct it.
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(texts(), QStringList{QStringLiteral("Invalid time specified \"24:00\".")});
            EXPECT_EQ(captions(), QStringList{QString()});
            EXPECT_EQ(control<QLineEdit>(d, D::ID_TIMES)->text(), QStringLiteral("17:00;08:30;24:00"));
            control<QLineEdit>(d, D::ID_TIMES)->setText(QStringLiteral("17:00;08:30"));
            click(d, qtmfc::IDOK);
        });
        result = dialog.DoModal();
        EXPECT_TRUE(*done);
        stored = dialog.schedule();
    }
    EXPECT_EQ(result, qtmfc::IDOK);
    EXPECT_EQ(stored.count(), 1);
    EXPECT_FALSE(stored.consolidateUseExtrPreset());
    // Day 2 was checked on opening and the click added Friday, offset 4 from Monday, which is day
    // 5.
    EXPECT_EQ(stored.daysInWeek(), (std::set<std::int32_t>{2, 5}));
    EXPECT_TRUE(stored.daysInMonth().empty());
    // The dialog works on its own copy; the opener's schedule changes only if the caller takes the
    // result.
    EXPECT_EQ(schedule, original);

    D reopened(nullptr, stored);
    // Times are kept as minutes in a sorted set, 510 and 1020 here, so they reopen in order and
    // with a closing separator.
    EXPECT_EQ(control<QLineEdit>(reopened, D::ID_TIMES)->text(), QStringLiteral("08:30;17:00;"));
    EXPECT_EQ(control<QComboBox>(reopened, D::ID_COUNT)->currentIndex(), 1);
    EXPECT_TRUE(control<QRadioButton>(reopened, D::ID_WEEKDAYS)->isChecked());
}

TEST_F(DelaySubmitDialog, CancelAnswersCancel)
{
    Cfg::DelayInfo schedule;
    schedule.setDaysInWeek({1});
    schedule.setMinutesInDay({60});
    D dialog(nullptr, schedule);
    auto done = zonetest::whenDialog(D::DIALOG_ID, [&](QWidget& d) {
        // Typed into the edit only; without OK it must not reach schedule().
        control<QLineEdit>(d, D::ID_MAX_LETTERS)->setText(QStringLiteral("99"));
        click(d, qtmfc::IDCANCEL);
    });
    EXPECT_EQ(dialog.DoModal(), qtmfc::IDCANCEL);
    EXPECT_TRUE(*done);
    EXPECT_EQ(dialog.schedule(), schedule);
    // Cancel must end the dialog without running the checks that raise prompts.
    EXPECT_TRUE(prompts->shown().empty());
}

} // namespace

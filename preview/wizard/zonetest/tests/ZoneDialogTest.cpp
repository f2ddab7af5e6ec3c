// The zone test run from the zone dialog's "Preview/Test...", as a user runs it: the
// sheet is modal over the dialog; Finish after a click on the address gives that point
// back to the dialog, Cancel leaves the dialog's zone as it was.
#include "outside/libVLMeta/model/CVLJob.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/PropertySheet.h"
#include "preview/wizard/zones/CVLExtractionZoneDlg.h"
#include "preview/wizard/zones/ExtractionZoneRules.h"
#include "preview/wizard/zonetest/WizShowExtrPage.h"
#include "preview/wizard/zonetest/tests/ZoneTestWorld.h"
#include "tests/support/gui/GuiWait.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using qtmfc::PropertySheet;
using R = ExtractionZoneRules;

namespace zonetesttest {
namespace {

// Controls carry their numeric id as object name, so the number is turned to text for the search.
// findChild gives null when no child has both that name and type W. The callers use the result
// unchecked, so the id and type must match.
template <class W = QWidget>
W* control(QWidget& dialog, int id)
{
    return dialog.findChild<W*>(QString::number(id));
}

// Both passes use the same server and mailing but build a fresh dialog, so the Cancel pass does
// not start from a zone that Finish has changed.
TEST(ZoneTestFromTheZoneDialog, FinishGivesTheMarkedPointBackAndCancelNothing)
{
    ZoneTestWorld world;
    world.connect();
    world.seed({mailing("Letter", "new", 100, 1700000000)});
    WizExtrZoneSheet::install();
    for (const bool finish : {true, false}) {
        SCOPED_TRACE(finish ? "Finish" : "Cancel");
        CVLExtractionZoneDlg dialog(nullptr, addressZone(), [](const Cfg::ExtractField&, const std::string&) {
            return QString();
        });
        dialog.initDialog();
        // Taken after initDialog(), so a change made while the dialog fills its controls does not
        // count as one made by Cancel.
        const std::string before = zoneJson(dialog.zone());
        std::optional<Cfg::Point> marked;
        bool reachedResults = false;
        // The handler has to be set before the click on Test: click() does not return while the
        // modal sheet is open, so the steps on the sheet must run from inside it. The results go
        // out through captured variables because an ASSERT in the lambda would end just the
        // lambda.
        const std::shared_ptr<bool> ran = vltest::whenModal(
            [](const QWidget& window) { return dynamic_cast<const WizExtrZoneSheet*>(&window) != nullptr; },
            [&](QWidget& window) {
                auto& sheet = static_cast<WizExtrZoneSheet&>(window);
                EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Test Extraction Zone"));
                EXPECT_EQ(sheet.parentWidget(), &dialog);
                if (pickAndMark(sheet, 0)) {
                    CVLWizAddr& address = sheet.addressPage();
                    QTest::mouseClick(address.findChild<QWidget*>(QString::number(CVLWizAddr::PICTURE_ID)),
                                      Qt::LeftButton, {}, pixelOf(address, ADDRESS_X, ADDRESS_Y));
                    marked = Cfg::Point(address.markedRect().left, address.markedRect().top);
                    clickButton(sheet, PropertySheet::ID_WIZNEXT);
                    reachedResults = sheet.activePage() == &sheet.resultsPage();
                }
                // If the results page was not reached, Cancel is pressed even in the Finish pass,
                // so the modal sheet closes and the asserts below report the failure.
                clickButton(sheet, finish && reachedResults ? PropertySheet::ID_WIZFINISH : qtmfc::IDCANCEL);
            });
        control<QPushButton>(dialog, R::ID_TEST)->click();
        ASSERT_TRUE(*ran);
        ASSERT_TRUE(reachedResults) << world.serverLog();
        ASSERT_TRUE(marked);
        // The click lands on a whole pixel, so the mark is compared with a tolerance: x may lie
        // from 4900 to 5100. The dialog's point is compared exactly further down, as it must be
        // the mark itself.
        EXPECT_NEAR(marked->x, ADDRESS_X, MARK_TOLERANCE);
        EXPECT_NEAR(marked->y, ADDRESS_Y, MARK_TOLERANCE);
        if (!finish) {
            EXPECT_EQ(zoneJson(dialog.zone()), before);
            continue;
        }
        EXPECT_EQ(dialog.zone().mostProbablePoint(), *marked);
        EXPECT_EQ(control<QLineEdit>(dialog, R::ID_LEFT)->text(), QString::number(marked->x));
        EXPECT_EQ(control<QLineEdit>(dialog, R::ID_TOP)->text(), QString::number(marked->y));
    }
    // The opener is static and would outlive this test, so it is emptied here.
    CVLExtractionZoneDlg::setZoneTestOpener({});
}

} // namespace
} // namespace zonetesttest

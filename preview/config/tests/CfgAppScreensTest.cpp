// The visibility and print area dialogs and the Departments form in real windows. With
// VL_SCREENSHOT_DIR set they are saved as e14-visibility.png (both lists, two rows just
// moved), e14-print-area.png and e14-departments.png (an own list beside an inherited
// one).
#include "preview/config/dialogs/CfgRectDlg.h"
#include "preview/config/dialogs/CfgShowUIDlg.h"
#include "preview/config/forms/CfgDepsForm.h"
#include "preview/config/forms/DepsListCtrl.h"
#include "preview/config/tests/CfgLoadSupport.h"
#include "preview/config/tests/CfgTreeFixture.h"
#include "preview/config/tests/RunningUser.h"

#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScreenShots.h"

#include <QListWidget>

#include <gtest/gtest.h>

namespace {

using cfgtreetest::loadPart;

class CfgAppScreens : public cfgtreetest::LoaderTestBase {
protected:
    // Fixed sizes and positions keep the saved pictures comparable from run to run. A timeout in
    // the asserted wait ends this helper alone; the calling test goes on.
    void place(QWidget& window, const char* title, QSize size, QPoint at = {60, 60})
    {
        window.setWindowTitle(QString::fromLatin1(title));
        window.resize(size);
        window.move(at);
        window.show();
        ASSERT_TRUE(vltest::waitUntil([&] { return window.isVisible(); }));
    }
    cfgtreetest::RunningUser user;
    cfgtreetest::SalesTree tree;
};

TEST_F(CfgAppScreens, VisibilityDialog)
{
    Cfg::ShowCtrls set;
    for (std::size_t bit : {0, 1, 2, 3, 6, 9, 13, 14, 15, 16})
        set.set(bit);
    CfgShowUIDlg dialog(nullptr, set);
    // Rows are picked by their text, so the list's order does not matter. showSelected() below
    // acts on this selection, so the loop has to finish first.
    for (int row = 0; row < dialog.hiddenList()->count(); ++row) {
        const QString text = dialog.hiddenList()->item(row)->text();
        dialog.hiddenList()->item(row)->setSelected(text == "App Page" || text == "Inet Page");
    }
    dialog.showSelected();
    place(dialog, "UI Elements Visibility", QSize(560, 460));
    vltest::drainEvents();
    vltest::saveWindowsShot({&dialog}, "e14-visibility.png");
}

TEST_F(CfgAppScreens, PrintAreaDialog)
{
    CfgRectDlg dialog(nullptr, Cfg::Rect(500, 700, 20500, 29000));
    place(dialog, "Print Area", dialog.sizeHint());
    vltest::drainEvents();
    vltest::saveWindowsShot({&dialog}, "e14-print-area.png");
}

TEST_F(CfgAppScreens, DepartmentsForms)
{
    loadPart(*tree.root->deps, R"({"vals": ["Head office"], "list_mode": true})");
    // An empty part still counts as loaded. It gives the node no list of its own, so ann's form
    // below shows the departments of sales, the nearest node above that has a list.
    loadPart(*tree.acme->deps, R"({})");
    loadPart(*tree.sales->deps, R"({"vals": [{"name": "Sales North", "descrip": "Leeds and York"},
             {"name": "Sales South", "descrip": "Bristol"}, "Support"]})");
    loadPart(*tree.ann->deps, R"({})");
    CfgDepsForm ownForm;
    place(ownForm, "Departments - sales (own list)", QSize(620, 380), {10, 40});
    ownForm.setCfgInf(*tree.sales->deps);
    // Row 1, Sales South, exists only once setCfgInf() has filled the list.
    ownForm.list->topLevelItem(1)->setSelected(true);
    CfgDepsForm inheritedForm;
    // The first window starts at x 10 and is 620 wide, so it ends at 630. Starting this one at 650
    // leaves 20 pixels for the frames, and neither window covers the other.
    place(inheritedForm, "Departments - ann (inherited list)", QSize(620, 380), {650, 40});
    inheritedForm.setCfgInf(*tree.ann->deps);
    // Pending layout and paint events have to run before the picture is taken.
    vltest::drainEvents();
    vltest::saveWindowsShot({&ownForm, &inheritedForm}, "e14-departments.png");
}

} // namespace

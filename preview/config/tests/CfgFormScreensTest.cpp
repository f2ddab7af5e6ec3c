// The Internet, purchase order and Profiles forms in real windows, on a small tree with
// own and inherited values. With VL_SCREENSHOT_DIR set they are saved as
// e11-inet-form.png (the "Help URL" list open), e11-po-form.png and e11-profiles-form.png.
#include "preview/config/forms/CfgInetForm.h"
#include "preview/config/forms/CfgListCtrl.h"
#include "preview/config/forms/CfgPOForm.h"
#include "preview/config/forms/CfgProfilesForm.h"
#include "preview/config/tests/CfgTreeFixture.h"
#include "preview/config/tests/RunningUser.h"

#include "shared/foundation/JsonStream.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScreenShots.h"

#include <QAbstractItemView>

#include <gtest/gtest.h>

namespace {

using cfgtreetest::addChild;
using cfgtreetest::makeRoot;
using cfgtreetest::loadPart;

// No service runs here. The tests put a part on all three levels themselves, so setCfgInf() finds
// nothing left to load and the form can show its values at once.
class CfgFormScreens : public ::testing::Test {
protected:
    void SetUp() override
    {
        root = makeRoot();
        acme = &addChild(*root, "a=acme");
        ann = &addChild(*acme, "u=ann/a=acme");
    }
    // The assertion inside needs a function returning void, and when it fails it leaves only
    // place(); the calling test goes on.
    template <class Form>
    void place(Form& form, const char* title, QSize size)
    {
        form.setWindowTitle(QString::fromLatin1(title));
        form.resize(size);
        form.move(60, 60);
        form.show();
        ASSERT_TRUE(vltest::waitUntil([&] { return form.isVisible(); }));
    }

    // Declared first so that it is constructed before the other members and destroyed after them.
    qtmfc::AppBase app;
    cfgtreetest::RunningUser user;
    std::shared_ptr<CfgPartInfNode> root;
    CfgPartInfNode *acme, *ann;
};

TEST_F(CfgFormScreens, InetForm)
{
    loadPart(*root->inet, R"({"help_url": "http://help.example.com/", "status_update_hours": 2})");
    loadPart(*acme->inet, R"({"contact_url": "http://acme.example.com/contact", "lodged_alarm_hours": 48})");
    loadPart(*ann->inet, R"({"live_help_url": "http://chat.example.com/ann", "help_url": "http://acme.example.com/ann/help",
                        "submitted_alarm_hours": 12})");
    CfgInetForm form;
    place(form, "Internet", QSize(560, 250));
    form.setCfgInf(*ann->inet);
    form.helpUrl->showPopup();
    // The open list is a top-level window of its own, reached through its view. That is why it
    // gets its own wait and is handed to the screenshot next to the form.
    QWidget* popup = form.helpUrl->view()->window();
    ASSERT_TRUE(vltest::waitUntil([&] { return popup->isVisible(); }));
    ASSERT_EQ(form.helpUrl->count(), 1);
    // Makes the single entry the current row of the list, so that it is highlighted in the
    // picture. The count check above ensures that row 0 exists.
    form.helpUrl->view()->setCurrentIndex(form.helpUrl->model()->index(0, 0));
    vltest::drainEvents();
    vltest::saveWindowsShot({&form, popup}, "e11-inet-form.png");
    form.helpUrl->hidePopup();
}

TEST_F(CfgFormScreens, POForm)
{
    // An empty part still counts as loaded. Leaving the root without one would make the form ask a
    // service for it.
    loadPart(*root->po, R"({})");
    loadPart(*acme->po, R"({"code": "PO-ACME-2031", "expiry": 1956528000})");
    loadPart(*ann->po, R"({"code": "PO-ANN-77", "expiry": 1988064000})");
    CfgPOForm form;
    place(form, "Purchase Order", QSize(460, 140));
    form.setCfgInf(*ann->po);
    vltest::drainEvents();
    vltest::saveWindowsShot({&form}, "e11-po-form.png");
}

TEST_F(CfgFormScreens, ProfilesForm)
{
    loadPart(*root->profiles, R"({"vals": [{"name": "Standard", "descrip": "The operator's standard profile"}]})");
    loadPart(*acme->profiles, R"({"vals": [{"name": "Acme invoices", "descrip": "Duplex, colour logo"}]})");
    loadPart(*ann->profiles, R"({"vals": [{"name": "Ann's letters", "descrip": "Simplex, black and white"}]})");
    CfgProfilesForm form;
    place(form, "Profiles", QSize(520, 200));
    form.setCfgInf(*ann->profiles);
    // Row 1 is the second row. Every node has just one profile of its own, so this row exists only
    // because the list shows more than ann's own entries.
    form.list()->topLevelItem(1)->setSelected(true);
    // Lets the pending paint events run, so that the selection is in the picture.
    vltest::drainEvents();
    vltest::saveWindowsShot({&form}, "e11-profiles-form.png");
}

} // namespace

// The Internet form on a user's item loaded from the real service, the Profiles and
// purchase order forms on small trees, and the configuration list's drawing on rendered
// images.
#include "preview/config/forms/CfgInetForm.h"
#include "preview/config/forms/CfgListCtrl.h"
#include "preview/config/forms/CfgPOForm.h"
#include "preview/config/forms/CfgProfilesForm.h"
#include "preview/config/tests/CfgLoadSupport.h"
#include "preview/config/tests/CfgTreeFixture.h"
#include "preview/config/tests/RunningUser.h"

#include "shared/foundation/JsonStream.h"
#include "tests/support/gui/GuiWait.h"

#include <QDateTimeEdit>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using cfgtreetest::addChild;
using cfgtreetest::makeRoot;
using cfgtreetest::loadPart;

const std::string kAnn = "u=ann/o=sales/a=acme";
const QColor kBlue(0, 0, 255);

// Each level sets a different subset, so a value tells where it came from. The status interval is
// 5 at ann; o=sales sets none, so the value she would inherit is 2 from a=acme.
std::string inetFixture()
{
    return R"({"svc_registered": true, "nodes": {
  "a=acme": {"inet": {"help_url": "http://acme/help", "status_update_hours": 2, "submitted_alarm_hours": 3},
             "profiles": {"vals": [{"name": "p-acme"}]}, "po": {"code": "PO-ACME", "expiry": 2000000000}},
  "o=sales/a=acme": {"inet": {"contact_url": "http://sales/contact", "lodged_alarm_hours": 8},
             "profiles": {"vals": [{"name": "p-sales"}]}, "po": {"expiry": 2100000000}},
  "u=ann/o=sales/a=acme": {"inet": {"help_url": "http://ann/help", "status_update_hours": 5},
             "profiles": {"vals": [{"name": "p-ann"}]}, "po": {"code": "PO-ANN"}}}})";
}

class InetForm : public cfgtreetest::LoaderTestBase {
protected:
    void SetUp() override
    {
        LoaderTestBase::SetUp();
        root = tree.root;
        sales = tree.sales;
        // These pointers are borrowed from the tree member, which owns the nodes for the length of
        // a test.
        ann = tree.ann;
    }
    // A form showing ann's Inet item, loaded from the service.
    std::unique_ptr<CfgInetForm> showAnn()
    {
        auto form = std::make_unique<CfgInetForm>();
        form->show();
        form->setCfgInf(*ann->inet);
        // The load needs the event loop, and the help address becoming visible is taken as the
        // sign that it has finished. A timeout is recorded as a failure but the form is still
        // returned, since ASSERT macros cannot be used in a function that returns a value.
        EXPECT_TRUE(vltest::waitUntil([&] { return form->helpUrl->isVisible(); }));
        return form;
    }
    static void type(CfgUI::ValueUICombo& combo, const QString& text)
    {
        // Selecting all first makes the keys replace the old text instead of adding to it.
        combo.lineEdit()->selectAll();
        QTest::keyClicks(combo.lineEdit(), text);
    }

    cfgtreetest::RunningUser user;
    cfgtreetest::SalesTree tree;
    std::shared_ptr<CfgPartInfNode> root;
    CfgPartInfNode *sales, *ann;
};

TEST_F(InetForm, TheStatusIntervalAlarmsAndTheParentsAddress)
{
    cfgtreetest::SeededService service(inetFixture());
    useService(service.relay().port());
    struct Case {
        const char* text;
        bool typed; // else set as the program would paste it
    };
    for (const Case& c : {Case{"0", true}, Case{"-3", false}, Case{"x", false}}) {
        SCOPED_TRACE(c.text);
        auto form = showAnn();
        // Installed anew in each round so that the single box expected below belongs to this case
        // alone.
        prompts = vltest::ScriptedPrompts::install();
        if (c.typed) {
            type(*form->statusUpdate, QString::fromLatin1(c.text));
        } else {
            form->statusUpdate->lineEdit()->setText(QString::fromLatin1(c.text));
            // Unlike key presses, setText does not raise textEdited, so the change is marked by
            // hand.
            form->statusUpdate->markChanged();
        }
        ASSERT_TRUE(form->isModified());
        form->updateInfImpl();
        form->setChanged();
        const auto& status = ann->inet->part->field<Cfg::InetFieldIdxs::STATUS_UPDATE_HOURS>().value;
        // The flag tells whether a value is inherited. The bad text is replaced by the number 2
        // from a=acme, but it is stored as ann's own value, hence false.
        EXPECT_EQ(status, (Cfg::Value<int>{2, false}));
        ASSERT_EQ(prompts->shown().size(), 1u);
        EXPECT_EQ(prompts->shown()[0].text.toStdString(),
                  "Invalid status auto-update value!\nAutomatically replaced with the inherited value 2");
        EXPECT_EQ(prompts->shown()[0].icon, qtmfc::PromptIcon::Warning);
        EXPECT_EQ(form->statusUpdate->currentText(), QStringLiteral("2"));
        // The mark climbs from ann through sales to the root, while the Inet item of sales stays
        // unmarked because nothing in it was written.
        EXPECT_TRUE(ann->changed && sales->changed && root->changed);
        EXPECT_FALSE(sales->inet->changed);
    }

    auto form = showAnn();
    prompts = vltest::ScriptedPrompts::install();
    // Zero is refused for the status interval but is a valid alarm value: below it is stored as
    // {0, false} and no box is shown.
    type(*form->submittedAlarm, QStringLiteral("0"));
    // "Use Parent Node Value" on ann's own help address.
    CfgUI::ValueUICombo& help = *form->helpUrl;
    const int parentItem = help.findData(CfgUI::USE_PARENT_DATA);
    ASSERT_GE(parentItem, 0);
    help.setCurrentIndex(parentItem);
    // Changing the index from code does not raise activated, which Qt keeps for a choice by the
    // user, so the test raises it itself.
    emit help.activated(parentItem);
    form->updateInfImpl();
    const Cfg::Inet& inet = *ann->inet->part;
    EXPECT_EQ(inet.field<Cfg::InetFieldIdxs::SUBMITTED_ALARM_HOURS>().value, (Cfg::Value<int>{0, false}));
    // The o=sales node sets no help address, so the parent's value is the one from a=acme. It is
    // copied into ann's field with the inherited flag on.
    EXPECT_EQ(inet.field<Cfg::InetFieldIdxs::HELP_URL>().value, (Cfg::Value<std::string>{"http://acme/help", true}));
    EXPECT_TRUE(prompts->shown().empty());
    // Nothing went into the items above.
    const std::string salesOwn = [&] {
        std::string out;
        json::appendCompact(out, sales->inet->part->serialize().asObject());
        return out;
    }();
    // Only the two fields that sales sets itself are written. The help address it inherits from
    // a=acme would show up here if the form had stored into the parent.
    EXPECT_EQ(salesOwn, R"({"contact_url":"http://sales/contact","lodged_alarm_hours":8})");
    // Shown again, the written part keeps its values.
    form->setCfgInf(*ann->inet);
    EXPECT_EQ(form->helpUrl->currentText(), QStringLiteral("http://acme/help"));
    // While ann had her own address the combo offered the parent entry. Now that the address is
    // inherited, the entry is gone.
    EXPECT_EQ(form->helpUrl->findData(CfgUI::USE_PARENT_DATA), -1);
    EXPECT_EQ(form->submittedAlarm->currentText(), QStringLiteral("0"));
}

// The pixels of one row of a rendered list that are (nearly) pure blue: the cores of
// blue glyphs, on any background.
int bluePixels(const QImage& image, const QRect& row)
{
    // Softened glyph edges mix with the background and drop out: (50, 50, 255) counts, (128, 128,
    // 255) does not. The callers only compare the result with zero, so the exact number of pixels,
    // which depends on the font, does not matter.
    int count = 0;
    // QRect's bottom and right are the last pixels inside the rectangle, so both loops include
    // them.
    for (int y = row.top(); y <= row.bottom(); ++y)
        for (int x = row.left(); x <= row.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            count += c.red() < 60 && c.green() < 60 && c.blue() > 200;
        }
    return count;
}

// Each channel may differ by up to 4: 100 against 104 passes, 100 against 105 does not.
bool nearColour(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 4 && std::abs(a.green() - b.green()) <= 4 &&
           std::abs(a.blue() - b.blue()) <= 4;
}

// The three flags are inherited, selected and focused, in that order. An inherited row gets the
// empty look even when selected. An own row gets blue text, and a background only when selected:
// Highlight with the focus, Button without it.
TEST(CfgListCtrlLook, RowLooksAsADecisionOfTheirOwn)
{
    const QPalette palette;
    using L = CfgListRowLook;
    EXPECT_EQ(cfgListRowLook(palette, true, false, true), L{});
    EXPECT_EQ(cfgListRowLook(palette, true, true, true), L{});
    EXPECT_EQ(cfgListRowLook(palette, false, false, true), (L{kBlue, std::nullopt}));
    EXPECT_EQ(cfgListRowLook(palette, false, true, true), (L{kBlue, palette.color(QPalette::Highlight)}));
    EXPECT_EQ(cfgListRowLook(palette, false, true, false), (L{kBlue, palette.color(QPalette::Button)}));
}

TEST(CfgListCtrlLook, AllOwnRowsBlueAllInheritedOrdinary)
{
    for (bool inherited : {false, true}) {
        SCOPED_TRACE(inherited ? "all inherited" : "all own");
        // The window is declared before the list, which is its child. The list is then destroyed
        // first and leaves its parent; the other way round the window would delete an object that
        // lives on the stack.
        QWidget window;
        // The callback gives the same answer for whatever number it is passed, so all three rows
        // are of one kind.
        CfgListCtrl list([inherited](int) { return inherited; }, &window);
        list.setHeaderLabels({"Name", "Description"});
        // The constructor adds the item to the list, which owns and deletes it.
        for (const char* name : {"first", "second", "third"})
            new QTreeWidgetItem(&list, {QString::fromLatin1(name), QStringLiteral("text")});
        list.resize(300, 120);
        window.resize(300, 140);
        window.show();
        // Making the second row current also selects it, which leaves the first as the unselected
        // one to compare with.
        list.setCurrentItem(list.topLevelItem(1));
        ASSERT_TRUE(vltest::waitUntil([&] { return list.isVisible(); }));
        const QRect unselected = list.visualItemRect(list.topLevelItem(0));
        const QRect selected = list.visualItemRect(list.topLevelItem(1));
        // Without the focus, then with it.
        for (bool focus : {false, true}) {
            // Nothing takes the focus away again, so the picture without it has to come first. The
            // window is activated as well because a widget has the focus only in the active
            // window.
            if (focus) {
                window.activateWindow();
                list.setFocus();
                ASSERT_TRUE(vltest::waitUntil([&] { return list.hasFocus(); }));
            }
            // The viewport is grabbed, not the whole list, because visualItemRect gives viewport
            // coordinates. With the header in the picture the rows would be off by its height.
            const QImage image = list.viewport()->grab().toImage();
            if (inherited) {
                EXPECT_EQ(bluePixels(image, unselected), 0);
                EXPECT_EQ(bluePixels(image, selected), 0);
                continue;
            }
            EXPECT_GT(bluePixels(image, unselected), 0);
            EXPECT_GT(bluePixels(image, selected), 0);
            // At x = 2 the pixel lies before the text, so it shows the row's background and not a
            // glyph.
            EXPECT_TRUE(nearColour(image.pixelColor(2, selected.center().y()),
                                   list.palette().color(focus ? QPalette::Highlight : QPalette::Button)))
                << (focus ? "focus" : "no focus");
        }
    }
}

// No service is involved here: the tests put JSON straight into the parts of a chain of three
// nodes, root, acme and ann, and show the forms on them.
class SmallTreeForms : public ::testing::Test {
protected:
    void SetUp() override
    {
        prompts = vltest::ScriptedPrompts::install();
        root = makeRoot();
        acme = &addChild(*root, "a=acme");
        user = &addChild(*acme, "u=ann/a=acme");
    }
    qtmfc::AppBase app;
    vltest::ScriptedPrompts* prompts = nullptr;
    cfgtreetest::RunningUser running;
    std::shared_ptr<CfgPartInfNode> root;
    CfgPartInfNode *acme, *user;
};

TEST_F(SmallTreeForms, ProfilesOwnRowsBlueNeverChangedWidthsOnlyGrow)
{
    loadPart(*root->profiles, R"({"vals": [{"name": "p-root-with-a-rather-long-name", "descrip": "inherited"}]})");
    loadPart(*acme->profiles, R"({"vals": []})");
    loadPart(*user->profiles, R"({"vals": [{"name": "p-own", "descrip": "the user's own"}]})");
    CfgProfilesForm form;
    form.resize(500, 200);
    form.show();
    form.setCfgInf(*user->profiles);
    CfgListCtrl& list = *form.list();
    // The user's own row comes first and the root's follows. The empty list at acme adds no row
    // and does not hide the root's.
    ASSERT_EQ(list.topLevelItemCount(), 2);
    EXPECT_EQ(list.topLevelItem(0)->text(0), QStringLiteral("p-own"));
    EXPECT_EQ(list.topLevelItem(1)->text(0), QStringLiteral("p-root-with-a-rather-long-name"));
    // A column is as wide as its widest text plus 23 pixels. The root's name decides the first
    // column, the user's description the second.
    const int nameWidth = list.fontMetrics().horizontalAdvance(QStringLiteral("p-root-with-a-rather-long-name")) + 23;
    EXPECT_EQ(list.columnWidth(0), nameWidth);
    EXPECT_EQ(list.columnWidth(1), list.fontMetrics().horizontalAdvance(QStringLiteral("the user's own")) + 23);
    ASSERT_TRUE(vltest::waitUntil([&] { return list.isVisible(); }));
    const QImage image = list.viewport()->grab().toImage();
    EXPECT_GT(bluePixels(image, list.visualItemRect(list.topLevelItem(0))), 0);
    EXPECT_EQ(bluePixels(image, list.visualItemRect(list.topLevelItem(1))), 0);
    list.topLevelItem(0)->setSelected(true);
    // Selecting a row raises no change, so a look at the list does not ask for a save.
    EXPECT_FALSE(form.hasChanges());
    EXPECT_FALSE(form.isModified());

    // A node with shorter texts keeps the widths.
    loadPart(*acme->profiles, R"({"vals": [{"name": "x"}]})");
    form.setCfgInf(*acme->profiles);
    // The name column keeps the width it got from the root's long name.
    EXPECT_EQ(list.columnWidth(0), nameWidth);
    form.updateInfImpl();
    // After the write the value holds both acme's own "x" and the profile inherited from the root,
    // so its size is not the number of own profiles.
    EXPECT_EQ(acme->profiles->part->field<Cfg::ProfFieldIdxs::VALS>().value.size(), 2u);
}

TEST_F(SmallTreeForms, PurchaseOrderCodeAndExpiry)
{
    loadPart(*root->po, R"({})");
    loadPart(*acme->po, R"({"code": "PO-ACME", "expiry": 2000000000})");
    CfgPOForm form;
    form.show();

    // No code anywhere: 30 days ahead, not pickable while the code is inherited.
    loadPart(*user->po, R"({})");
    // This user sits directly under the root, because below acme it would inherit PO-ACME.
    CfgPartInfNode& lone = addChild(*root, "u=lone/");
    loadPart(*lone.po, R"({})");
    form.setCfgInf(*lone.po);
    EXPECT_EQ(form.code()->currentText(), QString());
    EXPECT_EQ(form.expiry()->date(), QDate::currentDate().addDays(30));
    EXPECT_FALSE(form.expiry()->isEnabled());
    // The date 30 days ahead is only a proposal in the picker and does not count as an edit.
    EXPECT_FALSE(form.hasChanges());

    // An inherited code shows the parent's expiry; typing a code makes the date pickable.
    form.setCfgInf(*user->po);
    EXPECT_EQ(form.code()->currentText(), QStringLiteral("PO-ACME"));
    EXPECT_EQ(form.expiry()->dateTime(), QDateTime::fromSecsSinceEpoch(2000000000));
    EXPECT_FALSE(form.expiry()->isEnabled());
    form.code()->lineEdit()->selectAll();
    QTest::keyClicks(form.code()->lineEdit(), "PO-ANN");
    EXPECT_TRUE(form.expiry()->isEnabled());
    EXPECT_TRUE(form.hasChanges());
    form.expiry()->setDateTime(QDateTime(QDate(2031, 3, 4), QTime(10, 30)));
    form.updateInfImpl();
    // This refers to the part itself, not to a copy, so the checks at the end of the test see what
    // the later writes put there.
    const Cfg::PO& po = *user->po->part;
    EXPECT_EQ(po.field<Cfg::POFieldIdxs::CODE>().value, (Cfg::Value<std::string>{"PO-ANN", false}));
    // The expected seconds are computed from the same local date and time as was picked, so the
    // result does not depend on the machine's time zone.
    EXPECT_EQ(po.field<Cfg::POFieldIdxs::EXPIRY>().value,
              (Cfg::Value<long long>{QDateTime(QDate(2031, 3, 4), QTime(10, 30)).toSecsSinceEpoch(), false}));

    // Own code: clearing the text disables the picker, typing enables it again.
    form.setCfgInf(*user->po);
    EXPECT_TRUE(form.expiry()->isEnabled());
    form.code()->lineEdit()->selectAll();
    QTest::keyClick(form.code()->lineEdit(), Qt::Key_Delete);
    EXPECT_FALSE(form.expiry()->isEnabled());
    QTest::keyClicks(form.code()->lineEdit(), "P");
    EXPECT_TRUE(form.expiry()->isEnabled());

    // A date in 1970 stores 0.
    form.setCfgInf(*user->po);
    // Noon on 1 June 1970 is about 13 million seconds after the epoch, yet 0 is stored, as the
    // user's own value.
    form.expiry()->setDateTime(QDateTime(QDate(1970, 6, 1), QTime(12, 0)));
    EXPECT_TRUE(form.hasChanges());
    form.updateInfImpl();
    EXPECT_EQ(user->po->part->field<Cfg::POFieldIdxs::EXPIRY>().value, (Cfg::Value<long long>{0, false}));

    // "Use Parent Node Value": the parent's code and expiry, both inherited.
    form.setCfgInf(*user->po);
    const int parentItem = form.code()->findData(CfgUI::USE_PARENT_DATA);
    ASSERT_GE(parentItem, 0);
    form.code()->setCurrentIndex(parentItem);
    emit form.code()->activated(parentItem);
    form.updateInfImpl();
    // The two fields move together. Choosing the parent's code also brings back its expiry,
    // 2000000000 in place of the 0 stored just before, and both are flagged as inherited.
    EXPECT_EQ(po.field<Cfg::POFieldIdxs::CODE>().value, (Cfg::Value<std::string>{"PO-ACME", true}));
    EXPECT_EQ(po.field<Cfg::POFieldIdxs::EXPIRY>().value, (Cfg::Value<long long>{2000000000, true}));
    EXPECT_FALSE(form.dateChanged());
    EXPECT_TRUE(prompts->shown().empty());
}

// The root has no parent, so its combo has no parent entry and a refused 0 cannot be replaced by
// an inherited value. The built-in default is stored as an own value, and the earlier 6 is not
// restored.
TEST_F(SmallTreeForms, TheRootsStatusIntervalFallsBackToTheServicesDefault)
{
    loadPart(*root->inet, R"({"status_update_hours": 6})");
    CfgInetForm form;
    form.show();
    form.setCfgInf(*root->inet);
    form.statusUpdate->lineEdit()->selectAll();
    QTest::keyClicks(form.statusUpdate->lineEdit(), "0");
    EXPECT_EQ(form.statusUpdate->findData(CfgUI::USE_PARENT_DATA), -1);
    form.updateInfImpl();
    EXPECT_EQ(root->inet->part->field<Cfg::InetFieldIdxs::STATUS_UPDATE_HOURS>().value,
              (Cfg::Value<int>{Cfg::Inet::DEF_STATUS_UPDATE_HOURS, false}));
    ASSERT_EQ(prompts->shown().size(), 1u);
    // The box names the number that was put in, so the text has to end with the same default.
    EXPECT_TRUE(prompts->shown()[0].text.endsWith(QString::number(Cfg::Inet::DEF_STATUS_UPDATE_HOURS)));
}

// An invalid date, a date before 1970 and one late in 1970 all give 0, so a pick from 1969 does
// not turn into negative seconds. A later date gives its plain seconds since the epoch.
TEST(PurchaseOrderExpiry, PickedDatesToSeconds)
{
    EXPECT_EQ(expiryFromPicked(QDateTime()), 0);
    EXPECT_EQ(expiryFromPicked(QDateTime(QDate(1970, 12, 31), QTime(23, 0))), 0);
    EXPECT_EQ(expiryFromPicked(QDateTime(QDate(1969, 1, 1), QTime(0, 0))), 0);
    const QDateTime summer(QDate(2030, 7, 1), QTime(8, 15));
    EXPECT_EQ(expiryFromPicked(summer), summer.toSecsSinceEpoch());
}

} // namespace

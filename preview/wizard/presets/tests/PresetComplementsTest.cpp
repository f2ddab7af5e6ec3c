// The mailing preset's "Attachments And Letterheads..." against the database server: the
// sheet works on a temporary mailing, and only its OK rebuilds the preset's lists.
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "preview/app/CfgApp.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/wizard/attach/AttLthrdDlg.h"
#include "preview/wizard/attach/CSelectLtrhdsListCtrl.h"
#include "preview/wizard/attach/CVLWizAttch.h"
#include "preview/wizard/attach/CVLWizLttrhd.h"
#include "preview/wizard/attach/tests/ComplementFixture.h"
#include "preview/wizard/presets/CfgPresetPackDlg.h"
#include "preview/wizard/presets/PresetComplements.h"
#include "preview/wizard/presets/tests/PresetsTestSupport.h"

#include "tests/support/gui/ScreenShots.h"

#include <QTest>

namespace {

using complementtest::Y2010;

// Adds two stored documents and a preset to the shared attachment fixture, and the steps that
// drive the sheet from the preset dialog.
class PresetComplements : public complementtest::Fixture<AttLthrdDlg> {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        // Switch 68 is the one that shows ID_ATTACHMENTS, the control behind the sheet.
        presettest::useSwitches({68});
        // The returned records keep the ids the tests later look for in the preset.
        attach_ = world_.storeAttachment("Terms", Y2010);
        letterhead_ = world_.storeLetterhead("Blue", Y2010);
        preset_.setName("Post A");
        // The mode PresetPackRules stores when submission is not delayed.
        preset_.setProcessMode(3);
    }
    void TearDown() override
    {
        // The global app object goes first, so that it does not outlive what the base fixture
        // takes down.
        g_cfgApp.reset();
        Fixture::TearDown();
    }

    // Opens the sheet from the dialog, ticks the first attachment and letterhead, and
    // ends it with the button.
    void tickBothAndEnd(CfgPresetPackDlg& dialog, qtmfc::PropertySheet::Button end)
    {
        // The handler must be in place before the sheet opens, since the call that opens it does
        // not return until the sheet ends. The first function picks the window by its type.
        auto seen = vltest::whenModal([](const QWidget& w) { return qobject_cast<const AttLthrdDlg*>(&w) != nullptr; },
                                      [&](QWidget& w) {
                                          auto& sheet = static_cast<AttLthrdDlg&>(w);
                                          EXPECT_EQ(sheet.windowTitle(), QStringLiteral("Add Complementary Documents"));
                                          // The rows arrive some time after the sheet is up; a
                                          // click on row 0 before that would find nothing to tick.
                                          ASSERT_TRUE(vltest::waitUntil(
                                              [&] { return !sheet.attachments().items().empty(); }));
                                          sheet.attachments().clickRow(0);
                                          sheet.setActivePage(1);
                                          CSelectLtrhdsListCtrl* list = sheet.letterheads().list();
                                          // The letterhead list fills separately, so it needs its
                                          // own wait once its page is active.
                                          ASSERT_TRUE(vltest::waitUntil([&] { return !list->updating(); }));
                                          list->clickRow(0);
                                          sheet.pressButton(end);
                                      });
        // Runs the sheet to its end, so the handler's steps are over when seen is read.
        dialog.OnBnClickedBtnAttsandltrhs();
        EXPECT_TRUE(*seen);
    }

    complementtest::Stored attach_, letterhead_;
    Cfg::PackPreset preset_;
};

TEST_F(PresetComplements, OkGivesThePresetTheTickedDocuments)
{
    CfgPresetPackDlg dialog(nullptr, preset_, false, nullptr, nullptr, {});
    tickBothAndEnd(dialog, qtmfc::PropertySheet::PSBTN_OK);
    ASSERT_EQ(dialog.preset().attachments().size(), 1u);
    EXPECT_EQ(dialog.preset().attachments()[0].id(), attach_.id);
    ASSERT_EQ(dialog.preset().letterheads().size(), 1u);
    EXPECT_EQ(dialog.preset().letterheads()[0].id(), letterhead_.id);
    // The ticked documents went into the dialog's own copy; the preset passed in has to stay as it
    // was.
    EXPECT_TRUE(preset_.attachments().empty());
}

TEST_F(PresetComplements, CancelLeavesThePresetsLists)
{
    // One attachment with a position and data beforehand, so that a list emptied or rebuilt on
    // Cancel would show in the comparison.
    preset_.attachments().emplace_back("att-1", 2, json::Value(json::Object{{"k", "v"}}));
    CfgPresetPackDlg dialog(nullptr, preset_, false, nullptr, nullptr, {});
    // Both documents are ticked before Cancel, so there are real changes to throw away.
    tickBothAndEnd(dialog, qtmfc::PropertySheet::PSBTN_CANCEL);
    EXPECT_EQ(dialog.preset().attachments(), preset_.attachments());
    EXPECT_TRUE(dialog.preset().letterheads().empty());
}

TEST_F(PresetComplements, TemporaryMailingCarriesTheListsAndGivesThemBack)
{
    preset_.attachments().emplace_back("att-1", 2, json::Value(json::Object{{"k", "v"}}));
    // The second attachment has neither position nor data, so the round trip covers the unset
    // values as well as the filled ones.
    preset_.attachments().emplace_back("att-2", Cfg::PackPreset::Attachment::POS_NOT_SET, json::Value());
    preset_.letterheads().emplace_back(json::Value("lh-1"));
    // The preset's documents are looked up by id in the temporary mailing, without any sheet being
    // opened.
    std::shared_ptr<CVLJob> job = presetcomplements::makeJob(preset_, *g_cfgApp);
    const CVLDocument* first = job->getDocument("att-1");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->kind, CVLDocument::ATTACHMENT);
    EXPECT_EQ(first->position, 2);
    EXPECT_TRUE(job->hasLetterheadDoc("lh-1"));

    // Starts empty, so whatever compares equal below can only have come out of the mailing.
    Cfg::PackPreset back;
    presetcomplements::takeBack(*job, back);
    EXPECT_EQ(back.attachments(), preset_.attachments());
    EXPECT_EQ(back.letterheads(), preset_.letterheads());
}

} // namespace

namespace {

// The sheet as the dialog opens it, in a real window (see scripts/screenshots-preview.sh).
using PresetComplementScreens = PresetComplements;

TEST_F(PresetComplementScreens, ComplementarySheet)
{
    CfgPresetPackDlg dialog(nullptr, preset_, false, nullptr, nullptr, {});
    // The sheet is later moved to 120, 120, an offset that leaves part of the dialog in view in
    // the picture.
    dialog.move(40, 40);
    dialog.show();
    auto seen = vltest::whenModal([](const QWidget& w) { return qobject_cast<const AttLthrdDlg*>(&w) != nullptr; },
                                  [&](QWidget& w) {
                                      auto& sheet = static_cast<AttLthrdDlg&>(w);
                                      ASSERT_TRUE(vltest::waitUntil(
                                          [&] { return !sheet.attachments().items().empty(); }));
                                      sheet.attachments().clickRow(0);
                                      sheet.move(120, 120);
                                      // Lets the pending move and paint events run, so that the
                                      // picture shows the ticked row and the final positions.
                                      vltest::drainEvents();
                                      vltest::saveWindowsShot({&dialog, &sheet}, "e15-complementary-sheet.png");
                                      // Cancel ends the sheet, which lets the blocked call below
                                      // return, and takes nothing over into the preset.
                                      sheet.pressButton(qtmfc::PropertySheet::PSBTN_CANCEL);
                                  });
    dialog.OnBnClickedBtnAttsandltrhs();
    EXPECT_TRUE(*seen);
}

} // namespace

// The shared controls and small dialogs as a user sees them. With VL_SCREENSHOT_DIR set
// (scripts/screenshots-preview.sh runs this under Xvfb) each is saved there as a PNG.
#include "preview/qtmfc/AppBase.h"
#include "preview/shell/controls/CAskForAttachIdsDlg.h"
#include "preview/shell/controls/CBtnImg.h"
#include "preview/shell/controls/CEditValid.h"
#include "preview/shell/controls/CleanDBMsgDlg.h"
#include "preview/shell/controls/EditFieldsDlg.h"
#include "preview/shell/tests/FixtureJob.h"

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLLetter.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScreenShots.h"

#include <QApplication>
#include <QComboBox>
#include <QEnterEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

TEST(ControlsScreens, EditValidOneBlackOneRed)
{
    qtmfc::AppBase app;
    // Both edits are given a pointer to this string, so it is declared before the window that owns
    // them and is destroyed after it.
    const std::string digits = "\\d+";
    QWidget window;
    window.setWindowTitle(QStringLiteral("Validating edits"));
    auto* form = new QFormLayout(&window);
    auto* good = new CEditValid(&window, &digits);
    good->setText(QStringLiteral("20250"));
    auto* bad = new CEditValid(&window, &digits);
    // The last character is the letter O and not a zero, so \d+ covers only the first four
    // characters and the whole text does not match.
    bad->setText(QStringLiteral("2025O"));
    form->addRow(QStringLiteral("Postcode (digits only):"), good);
    form->addRow(QStringLiteral("Postcode (digits only):"), bad);
    window.resize(420, 90);
    window.move(60, 60);
    window.show();
    EXPECT_TRUE(good->isTextValid());
    EXPECT_FALSE(bad->isTextValid());
    vltest::saveWindowsShot({&window}, "pv-edit-valid.png");
}

TEST(ControlsScreens, BtnImgInEachState)
{
    qtmfc::AppBase app;
    QWidget window;
    window.setWindowTitle(QStringLiteral("Image buttons"));
    auto* grid = new QGridLayout(&window);
    // The label at each index names the state that the button at the same index is put into below.
    const char* labels[] = {"Normal", "Hovered", "Pressed", "Checked", "Disabled"};
    CBtnImg* buttons[5];
    for (int i = 0; i < 5; ++i) {
        // Only the button at index 3 is a check box, because a push button ignores the setCheck
        // call further down.
        buttons[i] = new CBtnImg(&window, i == 3);
        buttons[i]->setText(QStringLiteral("Search"));
        // Zero means that both icons loaded, which the icon expectations below depend on.
        EXPECT_EQ(buttons[i]->setIcon(9001, 9002), 0);
        buttons[i]->setMinimumSize(110, 40);
        grid->addWidget(new QLabel(QString::fromLatin1(labels[i])), 0, i, Qt::AlignHCenter);
        grid->addWidget(buttons[i], 1, i);
    }
    buttons[4]->setEnabled(false);
    window.move(60, 60);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The hover comes from an enter event sent straight to the button, so the real mouse pointer
    // need not be moved.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), buttons[1]->mapToGlobal(QPointF(5, 5)));
    QApplication::sendEvent(buttons[1], &enter);
    // Gives the pressed look without a mouse press and without emitting a click.
    buttons[2]->setDown(true);
    buttons[3]->setCheck(CBtnImg::CHECKED);
    EXPECT_TRUE(buttons[1]->isHovered());
    // With both icons loaded, the hovered button changes to the first icon while the resting one
    // keeps the normal icon.
    EXPECT_EQ(btnLookFor(buttons[1]->state()).icon, BtnIcon::First);
    EXPECT_EQ(btnLookFor(buttons[0]->state()).icon, BtnIcon::Normal);
    vltest::saveWindowsShot({&window}, "pv-btn-img.png");
}

TEST(ControlsScreens, EditFieldsWithAnInvalidEdit)
{
    qtmfc::AppBase app;
    auto job = pvtest::fixtureJob("extracted-3-letters.json");
    // A copy, so the edits below do not touch the letter's own fields. It is declared before the
    // dialog, as are the zones, because the dialog is given pointers to both.
    Cfg::ExtractedFields fields = job->letter(0)->fields;
    using json::Object;
    // The (?s) lets the dot take line feeds too, so the address of three lines entered below can
    // match as a whole.
    const Cfg::ExtractZones zones{
        Cfg::ExtractZone("_Address", {Cfg::ExtractField(Object{{"name", "Postal"}, {"value_match", "(?s).+"}})}),
        Cfg::ExtractZone("Body", {Cfg::ExtractField(Object{{"name", "Pages"}, {"value_type", 1}}),
                                  Cfg::ExtractField(Object{{"name", "Reference"}, {"value_match", R"([A-Z]{2}\d+)"}})})};
    EditFieldsDlg dialog(nullptr, &fields, &zones);
    dialog.initDialog();
    dialog.move(60, 60);
    dialog.show();
    dialog.findChild<QPlainTextEdit*>(QString::number(EditFieldsDlg::ID_VALUE))
        ->setPlainText(QStringLiteral("Ann Smith\n1 High Street\nTown 2000"));
    // Moves on to the second field, where the text "two" is not a valid value and has to bring up
    // the invalid label.
    dialog.findChild<QComboBox*>(QString::number(EditFieldsDlg::ID_NAME))->setCurrentIndex(1);
    dialog.findChild<QPlainTextEdit*>(QString::number(EditFieldsDlg::ID_VALUE))->setPlainText(QStringLiteral("two"));
    EXPECT_FALSE(dialog.findChild<QLabel*>(QString::number(EditFieldsDlg::ID_INVALID))->isHidden());
    vltest::saveWindowsShot({&dialog}, "pv-edit-fields.png");
}

TEST(ControlsScreens, AttachIdsWithOneTicked)
{
    qtmfc::AppBase app;
    auto job = pvtest::fixtureJob("attachments-letterheads.json");
    CAskForAttachIdsDlg dialog(nullptr, *job);
    dialog.initDialog();
    dialog.move(60, 60);
    dialog.show();
    // Choosing "selected" first enables the list, so the picture shows a tick in a list the user
    // can work with.
    dialog.findChild<QRadioButton*>(QString::number(CAskForAttachIdsDlg::ID_SELECTED))->click();
    auto* list = dialog.findChild<QTreeWidget*>(QString::number(CAskForAttachIdsDlg::ID_LIST));
    // Stops the test here if the fixture has changed, since topLevelItem gives null for a row that
    // does not exist.
    ASSERT_EQ(list->topLevelItemCount(), 2);
    list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    vltest::saveWindowsShot({&dialog}, "pv-attach-ids.png");
}

TEST(ControlsScreens, CleanDbQuestion)
{
    qtmfc::AppBase app;
    // Needs no initDialog call, unlike the dialogs above: the buttons exist once the constructor
    // is done. It is shown without doModal, which would block before the picture is taken.
    CleanDBMsgDlg dialog(CleanDBMsgDlg::BACKUP_CLEAN_DB_ID);
    dialog.move(60, 60);
    dialog.show();
    vltest::saveWindowsShot({&dialog}, "pv-clean-db.png");
}

} // namespace

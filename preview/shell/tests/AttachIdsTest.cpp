// The choice of attachments, on the shared fixtures' mailings.
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/controls/CAskForAttachIdsDlg.h"
#include "preview/shell/tests/FixtureJob.h"

#include "outside/libVLMeta/model/CVLDocument.h"
#include "tests/support/gui/GuiWait.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

// Finds the dialog's controls by object name, which is the decimal text of the control ID. It
// holds only a reference, so the dialog must outlive it.
struct Dialog {
    CAskForAttachIdsDlg& dlg;
    QRadioButton* all() const { return dlg.findChild<QRadioButton*>(QString::number(CAskForAttachIdsDlg::ID_ALL)); }
    QRadioButton* selected() const
    {
        return dlg.findChild<QRadioButton*>(QString::number(CAskForAttachIdsDlg::ID_SELECTED));
    }
    QTreeWidget* list() const { return dlg.findChild<QTreeWidget*>(QString::number(CAskForAttachIdsDlg::ID_LIST)); }
};

TEST(AttachIds, AMailingWithoutAttachmentsStaysOnAll)
{
    qtmfc::AppBase app;
    auto job = pvtest::fixtureJob("extracted-3-letters.json");
    ASSERT_TRUE(job->attachments().empty());
    CAskForAttachIdsDlg dlg(nullptr, *job);
    const Dialog d{dlg};
    // Set up before doModal, because that call blocks until the dialog ends; the click on OK at
    // the end of the handler is what ends it.
    auto ran = vltest::whenModal([&](QWidget&) {
        EXPECT_EQ(d.list()->topLevelItemCount(), 0);
        // With no rows to tick, the click on "selected" does not stick: "all" stays checked and
        // the list stays disabled.
        d.selected()->click();
        EXPECT_TRUE(d.all()->isChecked());
        EXPECT_FALSE(d.list()->isEnabled());
        EXPECT_EQ(dlg.choice(), CAskForAttachIdsDlg::ALL);
        dlg.findChild<QPushButton*>(QString::number(qtmfc::IDOK))->click();
    });
    EXPECT_EQ(dlg.doModal(), qtmfc::IDOK);
    // Proves that the handler ran; otherwise its expectations could be skipped unnoticed.
    EXPECT_TRUE(*ran);
    EXPECT_TRUE(dlg.result().empty());
}

TEST(AttachIds, TickedRowsGiveTheirIdsInRowOrder)
{
    qtmfc::AppBase app;
    auto job = pvtest::fixtureJob("attachments-letterheads.json");
    // A third attachment next to the fixture's two, so that one row can stay unticked between two
    // ticked ones.
    auto brochure = std::make_shared<CVLDocument>("Brochure");
    brochure->SetDocGUID("ATTBROCHURE");
    brochure->markAsAttachment(CVLDocument::POS_NOT_SET);
    job->addAttach(brochure);
    ASSERT_EQ(job->attachments().size(), 3u);

    CAskForAttachIdsDlg dlg(nullptr, *job);
    // Called directly to fill the controls without a modal loop, so the test can click them
    // itself.
    dlg.initDialog();
    const Dialog d{dlg};
    ASSERT_EQ(d.list()->topLevelItemCount(), 3);
    EXPECT_EQ(d.list()->headerItem()->text(0), QStringLiteral("Subject"));
    QStringList subjects;
    for (int row = 0; row < 3; ++row) {
        subjects << d.list()->topLevelItem(row)->text(0);
        EXPECT_EQ(d.list()->topLevelItem(row)->checkState(0), Qt::Unchecked);
    }
    EXPECT_EQ(subjects, (QStringList{"Terms", "Prices", "Brochure"}));
    EXPECT_TRUE(d.all()->isChecked());
    EXPECT_FALSE(d.list()->isEnabled());

    d.selected()->click();
    EXPECT_TRUE(d.list()->isEnabled());
    // Ticked out of order: the result follows the rows.
    d.list()->topLevelItem(2)->setCheckState(0, Qt::Checked);
    d.list()->topLevelItem(0)->setCheckState(0, Qt::Checked);
    dlg.findChild<QPushButton*>(QString::number(qtmfc::IDOK))->click();
    // Row 2 was ticked before row 0, yet the ID of row 0 comes first, and the unticked row 1 adds
    // nothing.
    EXPECT_EQ(dlg.result(), (std::vector<std::string>{"ATTTERMS", "ATTBROCHURE"}));

    // Back on "All attachments" the ticks no longer count.
    d.all()->click();
    EXPECT_FALSE(d.list()->isEnabled());
    // The second OK has to replace the earlier result of two IDs with an empty one.
    dlg.findChild<QPushButton*>(QString::number(qtmfc::IDOK))->click();
    EXPECT_TRUE(dlg.result().empty());
}

} // namespace

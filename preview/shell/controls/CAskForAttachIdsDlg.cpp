/*
 * Lets the user pick either all attachments of a job or a ticked subset, and gives the subset back
 * as ids. initDialog adds a row and an entry of ids_ in the same loop pass, so row n stands for
 * ids_[n]. choose keeps choice_, the radio buttons and the list's enabled state in step, and onOk
 * turns the ticks into result_.
 */
#include "preview/shell/controls/CAskForAttachIdsDlg.h"

#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/StringConv.h"
#include "preview/shell/controls/OkCancelButtons.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

CAskForAttachIdsDlg::CAskForAttachIdsDlg(QWidget* parent, CVLJob& job)
    : QDialog(parent), job_(job), all_(new QRadioButton(QStringLiteral("All attachments"))),
      selected_(new QRadioButton(QStringLiteral("Selected Attachments:"))), list_(new QTreeWidget)
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Which Attachments"));
    all_->setObjectName(QString::number(ID_ALL));
    selected_->setObjectName(QString::number(ID_SELECTED));
    list_->setObjectName(QString::number(ID_LIST));
    list_->setRootIsDecorated(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setHeaderLabels({QStringLiteral("Subject")});
    list_->setEnabled(false);
    all_->setChecked(true);

    QDialogButtonBox* buttons = okCancelButtons(*this, [this] { onOk(); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(all_);
    layout->addWidget(selected_);
    layout->addWidget(list_);
    layout->addWidget(buttons);

    // clicked fires on the user's action and not on setChecked, so choose can set the buttons
    // without being called again.
    connect(all_, &QRadioButton::clicked, this, [this] { choose(ALL); });
    connect(selected_, &QRadioButton::clicked, this, [this] { choose(SELECTED); });
}

int CAskForAttachIdsDlg::doModal()
{
    initDialog();
    return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL;
}

void CAskForAttachIdsDlg::initDialog()
{
    list_->clear();
    ids_.clear();
    for (const CVLDocument* doc : job_.attachments()) {
        auto* row = new QTreeWidgetItem(list_, QStringList(fromUtf8(doc->title)));
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
        ids_.push_back(doc->id);
    }
    list_->header()->resizeSection(0, std::max(list_->header()->sectionSizeHint(0), 240));
    // Applied after the rows exist, since choose counts them. A second opening keeps the earlier
    // choice unless the list is now empty.
    choose(choice_);
}

void CAskForAttachIdsDlg::choose(int choice)
{
    // Without attachments there is nothing to select.
    choice_ = choice == SELECTED && list_->topLevelItemCount() > 0 ? SELECTED : ALL;
    (choice_ == SELECTED ? selected_ : all_)->setChecked(true);
    list_->setEnabled(choice_ == SELECTED);
}

// Both ALL and SELECTED without a tick leave result_ empty; choice() tells them apart. Ticks on
// the first and third rows give ids_[0] and ids_[2].
void CAskForAttachIdsDlg::onOk()
{
    result_.clear();
    if (choice_ == SELECTED) {
        for (int row = 0; row < list_->topLevelItemCount(); ++row)
            if (list_->topLevelItem(row)->checkState(0) == Qt::Checked)
                result_.push_back(ids_[static_cast<std::size_t>(row)]);
    }
    accept();
}

/*
 * Shows the letterhead rows in a tree view and turns clicks and menu commands into changes of
 * rows_, which the model reads through callbacks. init fills rows_ from the job and asks for the
 * folder listing; the proc hands the reply to mergeRows, which merges it and ends the waiting
 * state. Changes that can touch texts or order go through showRows, while a tick just refreshes
 * its own cell. Menu commands act on menuRow_, so that has to be set before menuCommand runs.
 */
#include "preview/wizard/attach/CSelectLtrhdsListCtrl.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/controls/CAskForAttachIdsDlg.h"
#include "preview/wizard/attach/CheckRowsModel.h"
#include "preview/wizard/attach/ComplementProc.h"
#include "preview/wizard/attach/ListLook.h"

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QMenu>

#include <algorithm>

// Receives the listing for the list. It is shared with the command it sends, so a reply may come
// after the list has gone; detach clears list_, and replies then leave the list alone.
class CSelectLtrhdsListCtrl::GettLtrhdInfProc : public complement::Proc {
public:
    explicit GettLtrhdInfProc(CSelectLtrhdsListCtrl* list) : list_(list) {}
    void detach() noexcept override { list_ = nullptr; }

    using complement::Proc::visit;
    void visit(Ipc::DB::GetPackInfos& cmd) override
    {
        PacksAndInfsProc::visit(cmd);
        if (!list_)
            return;
        list_->mergeRows(complement::newestFirst(cmd));
    }
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override
    {
        complement::reportFailure(*this, std::move(cmd), error, list_);
        return false;
    }

private:
    CSelectLtrhdsListCtrl* list_;
};

CSelectLtrhdsListCtrl::CSelectLtrhdsListCtrl(QWidget* parent)
    : QTreeView(parent),
      model_(new CheckRowsModel(LtrhdRows::COLUMN_COUNT,
                                {[this] { return static_cast<int>(rows_.size()); },
                                 [this](int row, int column) { return rows_.text(row, column); },
                                 [this](int row) { return rows_.ticked(row); },
                                 [this](int row, bool ticked) { rows_.setTicked(row, ticked); },
                                 [](int column) { return LtrhdRows::title(column); }},
                                this))
{
    setModel(model_);
    listlook::apply(*this);
    connect(this, &QTreeView::clicked, this, [this](const QModelIndex& index) { clickRow(index.row()); });
    connect(header(), &QHeaderView::sectionClicked, this, &CSelectLtrhdsListCtrl::clickColumn);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        const QModelIndex at = indexAt(pos);
        // While the model waits, its one visible row is the placeholder, which stands for no row
        // of rows_.
        if (at.isValid() && !model_->updating())
            openOptionsMenu(at.row(), viewport()->mapToGlobal(pos));
    });
}

CSelectLtrhdsListCtrl::~CSelectLtrhdsListCtrl()
{
    if (proc_)
        proc_->detach();
}

bool CSelectLtrhdsListCtrl::updating() const
{
    return model_->updating();
}

void CSelectLtrhdsListCtrl::init(CVLJob& job)
{
    job_ = &job;
    rows_ = LtrhdRows(job.letterheads());
    // rows_ already holds the job's letterheads, but the model shows its waiting row until
    // mergeRows calls showRows. An earlier proc is detached so that a late reply to it cannot
    // merge into the new rows.
    model_->setUpdating(true);
    if (proc_)
        proc_->detach();
    proc_ = std::make_shared<GettLtrhdInfProc>(this);
    proc_->sendCmd(complement::listFolder(proc_, "letterhead"));
}

void CSelectLtrhdsListCtrl::mergeRows(std::vector<Ipc::PackInfo> records)
{
    rows_.merge(std::move(records));
    showRows();
    if (rows_.size() > 0)
        setCurrentIndex(model_->index(0, 0));
}

void CSelectLtrhdsListCtrl::showRows()
{
    model_->reset();
    listlook::fitTextColumns(*this, 2);
}

void CSelectLtrhdsListCtrl::clickRow(int row)
{
    if (model_->updating() || row < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return;
    rows_.setTicked(row, !rows_.ticked(row));
    // The model has to be told here, since rows_ was changed directly and not through the model's
    // setData.
    model_->tickChanged(row);
}

void CSelectLtrhdsListCtrl::clickColumn(int column)
{
    if (model_->updating())
        return;
    rows_.clickColumn(column);
    showRows();
}

QMenu* CSelectLtrhdsListCtrl::openOptionsMenu(int row, const QPoint& globalPos)
{
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size())
        return nullptr;
    // The actions carry just their command; the row is looked up in menuRow_ when one is
    // triggered, as the menu is opened without blocking.
    menuRow_ = row;
    const Cfg::LetterheadInf& o = rows_.options(row);
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("Ltrhd Options"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const auto add = [&](const char* text, int command, bool checked) {
        QAction* action = menu->addAction(QString::fromLatin1(text));
        action->setCheckable(true);
        action->setChecked(checked);
        action->setData(command);
        connect(action, &QAction::triggered, this, [this, command] { menuCommand(command); });
    };
    add("&All Pages", CMD_ALL_PAGES, o.repeatLastPage());
    // Letters and Attachments are kept as skip flags, so their check marks are the inverse:
    // skipLetters() true shows Letters unchecked.
    add("Letters", CMD_LETTERS, !o.skipLetters());
    add("Attachments", CMD_ATTACHMENTS, !o.skipAttachments());
    add("First Letter Section", CMD_FIRST_SECTION, o.applyFirstGroupedOnly());
    add("On Top", CMD_ON_TOP, o.onTop());
    menu->popup(globalPos);
    return menu;
}

void CSelectLtrhdsListCtrl::menuCommand(int command)
{
    if (menuRow_ < 0 || static_cast<std::size_t>(menuRow_) >= rows_.size())
        return;
    const std::size_t row = static_cast<std::size_t>(menuRow_);
    switch (command) {
    case CMD_ALL_PAGES: rows_.toggle(row, LtrhdRows::ALL_PAGES); break;
    case CMD_LETTERS: rows_.toggle(row, LtrhdRows::LETTERS); break;
    case CMD_FIRST_SECTION: rows_.toggle(row, LtrhdRows::FIRST_SECTION); break;
    case CMD_ON_TOP: rows_.toggle(row, LtrhdRows::ON_TOP); break;
    case CMD_ATTACHMENTS: {
        // The present skip flag is the new included value: skipped attachments become included,
        // included ones skipped. The dialog is shown just when they are being included; cancelling
        // it does not cancel the command, which then passes a null list in place of chosen ids.
        const bool included = rows_.options(row).skipAttachments();
        std::vector<std::string> which;
        bool chosen = false;
        if (included && job_) {
            CAskForAttachIdsDlg ask(this, *job_);
            if (ask.doModal() == qtmfc::IDOK) {
                which = ask.result();
                chosen = true;
            }
        }
        rows_.setAttachments(row, included, chosen ? &which : nullptr);
        break;
    }
    default: return;
    }
    showRows();
}

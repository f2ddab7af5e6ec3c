/*
 * Lets the user tick attachment mailings and then changes the job to match. onSetActive asks for
 * the folder listing, mergeItems turns it into items_, and the ticks live in those items. Applying
 * drops the unticked rows, removes the job's documents that have no ticked row, then walks the
 * remaining rows, pausing at a document the job lacks until its fetch is answered. When nothing is
 * outstanding, finishApply sets applied_ and presses the sheet's button; the page's handlers read
 * applied_ to tell a finished run from a new one.
 */
#include "preview/wizard/attach/CVLWizAttch.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "preview/wizard/attach/CheckRowsModel.h"
#include "preview/wizard/attach/ComplementProc.h"
#include "preview/wizard/attach/ListLook.h"
#include "preview/wizard/core/CWizSheetBase.h"
#include "preview/wizard/core/WizPageIds.h"
#include "servicelib/cfg/App.h"

#include <QHeaderView>
#include <QLabel>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>

namespace {
constexpr const char* NOT_FOUND = "Failed to find the listed attachment in the database.";
}

// Brings both the listing and the fetched packs back to the page. Once detached it handles replies
// without touching the page.
class CVLWizAttch::GetAttachInfProc : public complement::Proc {
public:
    explicit GetAttachInfProc(CVLWizAttch* page) : page_(page) {}
    void detach() noexcept override { page_ = nullptr; }

    using complement::Proc::visit;
    void visit(Ipc::DB::GetPackInfos& cmd) override
    {
        PacksAndInfsProc::visit(cmd);
        if (!page_)
            return;
        page_->mergeItems(complement::newestFirst(cmd));
    }
    void visit(Ipc::DB::GetPack& cmd) override
    {
        replyDone();
        if (!page_)
            return;
        CVLWizAttch* page = page_;
        if (!cmd.respOK()) {
            complement::showFailure(NOT_FOUND, page);
        } else {
            std::shared_ptr<CVLDocument> d;
            try {
                const CVLJob fetched(cmd.packData(), cmd.pInf().get(), false);
                d = getAttOrLtrhdDocFromPack(fetched, cmd.inf());
            } catch (const std::exception& e) {
                complement::showFailure(e.what(), page);
            }
            if (d && page_)
                page->addFetchedAttachment(std::move(d));
        }
        // addFetchedAttachment may have sent the next fetch, so the run is over just when none is
        // outstanding now. page_ is tested again because a detach may have come in the meantime.
        if (page_ && outstanding() == 0)
            page->finishApply();
    }
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override
    {
        complement::reportFailure(*this, std::move(cmd), error, page_);
        // A stopped proc ends the run even with replies outstanding, or the page would wait on
        // without pressing the button.
        if (page_ && (outstanding() == 0 || stopped()))
            page_->finishApply();
        return false;
    }

private:
    CVLWizAttch* page_;
};

CVLWizAttch::CVLWizAttch(int wizardMode)
    : ComplementPage(DIALOG_ID, QStringLiteral("Select attachments")), wizardMode_(wizardMode)
{
}

void CVLWizAttch::onInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(QStringLiteral("Select the attachments to be included with this mailing"), this);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    list_ = new QTreeView(this);
    list_->setObjectName(QString::number(LIST_ID));
    model_ = new CheckRowsModel(2,
                                {[this] { return static_cast<int>(items_.size()); },
                                 [this](int row, int column) { return attachitems::text(items_.at(row), column); },
                                 [this](int row) { return items_.at(row).attachment.has_value(); },
                                 [this](int row, bool ticked) { setTicked(row, ticked); },
                                 [](int column) {
                                     return column == 0 ? QStringLiteral("Subject") : QStringLiteral("Received");
                                 }},
                                list_);
    list_->setModel(model_);
    listlook::apply(*list_);
    layout->addWidget(list_);
    connect(list_, &QTreeView::clicked, this, [this](const QModelIndex& index) { clickRow(index.row()); });
    connect(list_->header(), &QHeaderView::sectionClicked, this, &CVLWizAttch::clickColumn);
}

int CVLWizAttch::onSetActive()
{
    if (wizardMode_)
        wizSheet().setWizardButtons(qtmfc::PropertySheet::PSWIZB_BACK);
    // Each activation starts over: the ticks are rebuilt from the job, and applied_ is cleared so
    // that moving on applies them again.
    applied_ = false;
    items_.clear();
    if (model_)
        model_->reset();
    adopt(std::make_shared<GetAttachInfProc>(this));
    proc()->sendCmd(complement::listFolder(proc(), "attach"));
    return DEFAULT;
}

void CVLWizAttch::mergeItems(std::vector<Ipc::PackInfo> records)
{
    items_ = attachitems::merge(job(), std::move(records));
    refillListCtrl();
}

void CVLWizAttch::refillListCtrl()
{
    if (!model_)
        return;
    model_->reset();
    if (items_.empty())
        return;
    offerButtons();
    listlook::fitTextColumns(*list_, 2);
    list_->setCurrentIndex(model_->index(0, 0));
}

void CVLWizAttch::offerButtons()
{
    if (!wizardMode_)
        return;
    wizSheet().setWizardButtons(attachitems::anyTicked(items_)
                                    ? qtmfc::PropertySheet::PSWIZB_BACK | qtmfc::PropertySheet::PSWIZB_NEXT
                                    : qtmfc::PropertySheet::PSWIZB_BACK);
}

void CVLWizAttch::setTicked(int row, bool ticked)
{
    attachitems::setTicked(items_.at(row), ticked);
    offerButtons();
}

void CVLWizAttch::clickRow(int row)
{
    if (!model_ || model_->updating() || row < 0 || static_cast<std::size_t>(row) >= items_.size())
        return;
    setTicked(row, !items_[row].attachment.has_value());
    model_->tickChanged(row);
}

void CVLWizAttch::clickColumn(int column)
{
    // One flag serves both columns and starts false, so the first click sorts ascending and the
    // next descending, even if it is on the other column.
    sortAscending_ = !sortAscending_;
    if (column != 0 && column != 1)
        return;
    attachitems::sort(items_, column, sortAscending_);
    refillListCtrl();
}

bool CVLWizAttch::applySelection()
{
    return applySelection(true);
}

bool CVLWizAttch::applySelection(bool pressWhenDone)
{
    // From here on each item has an attachment, which applyItem relies on when it dereferences the
    // optional. The view loses its unticked rows too.
    items_.erase(std::remove_if(items_.begin(), items_.end(), [](const AttachItem& i) { return !i.attachment; }),
                 items_.end());
    CVLJob& j = job();
    // Ids are gathered first, since removing inside the index loop would shift the documents and
    // skip some.
    std::vector<std::string> dropped;
    for (std::size_t i = 0; i < j.docCount(); ++i) {
        const CVLDocument& d = *j.doc(i);
        if (d.isLetters())
            continue;
        if (std::none_of(items_.begin(), items_.end(), [&](const AttachItem& item) { return item.record.id == d.id; }))
            dropped.push_back(d.id);
    }
    for (const std::string& id : dropped) {
        j.removeAttachment(id);
        changed_ = true;
    }
    if (model_)
        model_->reset();
    adopt(std::make_shared<GetAttachInfProc>(this));
    applyFrom(0);
    // With a fetch still under way nothing is pressed here; the proc calls finishApply after the
    // last reply.
    if (proc()->outstanding() > 0)
        return false;
    if (pressWhenDone)
        finishApply();
    else
        applied_ = true;
    return true;
}

void CVLWizAttch::applyFrom(std::size_t index)
{
    // A row that needs a fetch ends the loop, and addFetchedAttachment resumes at the row after
    // it, so the fetches go one at a time. With rows A, B, C and B missing from the job, A is
    // updated, B is fetched, and C is handled after B arrives.
    for (; index < items_.size(); ++index)
        if (applyItem(items_[index]))
            return;
}

bool CVLWizAttch::applyItem(const AttachItem& item)
{
    CVLJob& j = job();
    const Cfg::PackPreset::Attachment& a = *item.attachment;
    if (CVLDocument* d = j.getDocument(a.id())) {
        // samePos decides where the change is marked: with equal positions the additional data
        // marks it here, otherwise the repositioning below does.
        const bool samePos = d->position == a.preferredPos();
        if (!(d->additional == a.additional())) {
            d->setAdditional(a.additional());
            if (samePos)
                changed_ = true;
        }
        if (!samePos) {
            j.repositionAttach(a.id(), a.preferredPos());
            changed_ = true;
        }
        return false;
    }
    changed_ = true;
    proc()->sendCmd(std::make_shared<Ipc::DB::GetPack>(proc(), complement::fetchKey(a.id())));
    return true;
}

void CVLWizAttch::addFetchedAttachment(std::shared_ptr<CVLDocument> document)
{
    CVLJob& j = job();
    document->markAsAttachment(CVLDocument::POS_NOT_SET);
    const Cfg::App noApp;
    document->Initialize(j.cfgApp() ? *j.cfgApp() : noApp);
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].record.id != document->id)
            continue;
        // Position and additional data come from the row, replacing the unset position above, and
        // are set before the document is moved into the job.
        document->setAdditional(items_[i].attachment->additional());
        document->position = items_[i].attachment->preferredPos();
        j.addAttach(std::move(document));
        applyFrom(i + 1);
        return;
    }
}

void CVLWizAttch::finishApply()
{
    // Set before the press, so that onWizardNext or onApply, when reached by it, sees the work as
    // done and does not start another run.
    applied_ = true;
    CWizSheetBase& sheet = wizSheet();
    if (sheet.addLetterhead())
        sheet.pressButton(qtmfc::PropertySheet::PSBTN_NEXT);
    else
        sheet.pressEndButton();
}

int CVLWizAttch::onWizardNext()
{
    const bool letterhead = wizSheet().addLetterhead();
    if (applied_)
        return letterhead ? wizpage::LETTERHEAD : STAY;
    // Done at once, the answer moves on; a press as well would also move the letterhead
    // page on before the user saw it.
    if (letterhead)
        return applySelection(false) ? wizpage::LETTERHEAD : STAY;
    // The result can be ignored: finishApply presses the end button, either within this call or
    // after the last reply.
    applySelection(true);
    return STAY;
}

int CVLWizAttch::onWizardBack()
{
    return wizpage::ADDRESS;
}

bool CVLWizAttch::onWizardFinish()
{
    letProcGo();
    return wizSheet().onFinish();
}

bool CVLWizAttch::onApply()
{
    if (applied_)
        return true;
    // The answer is false even if the selection was applied at once, since finishApply has then
    // already made the press.
    applySelection();
    return false;
}

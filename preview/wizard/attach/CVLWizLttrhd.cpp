/*
 * Brings the job's letterheads in line with the ticked rows of the letterhead list. applySelection
 * removes those no longer ticked, updates the ones present and sends a fetch for each one missing,
 * all in one pass; the replies then add their documents in whatever order they come. finish runs
 * once nothing is outstanding, sets applied_ and presses the end button.
 */
#include "preview/wizard/attach/CVLWizLttrhd.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "preview/wizard/attach/CSelectLtrhdsListCtrl.h"
#include "preview/wizard/attach/ComplementProc.h"
#include "preview/wizard/core/CWizSheetBase.h"
#include "preview/wizard/core/WizPageIds.h"
#include "servicelib/cfg/App.h"

#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <set>
#include <stdexcept>

namespace {
constexpr const char* NOT_FOUND = "Failed to find the listed letterhead in the database.";
constexpr const char* NOT_LISTED = "Failed to find the returned letterhead from the database in the list.";
} // namespace

// Takes each fetched pack to the page, and finishes the page with the last reply, whether that one
// succeeded or failed. detach cuts the link to the page.
class CVLWizLttrhd::GetLtrhdPackProc : public complement::Proc {
public:
    explicit GetLtrhdPackProc(CVLWizLttrhd* page) : page_(page) {}
    void detach() noexcept override { page_ = nullptr; }

    using complement::Proc::visit;
    void visit(Ipc::DB::GetPack& cmd) override
    {
        replyDone();
        if (!page_)
            return;
        if (cmd.respOK())
            addFetched(cmd);
        else
            complement::showFailure(NOT_FOUND, page_);
        if (page_ && outstanding() == 0)
            page_->finish();
    }
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override
    {
        complement::reportFailure(*this, std::move(cmd), error, page_);
        if (page_ && (outstanding() == 0 || stopped()))
            page_->finish();
        return false;
    }

private:
    void addFetched(const Ipc::DB::GetPack& cmd)
    {
        std::shared_ptr<CVLDocument> d;
        try {
            const CVLJob fetched(cmd.packData(), cmd.pInf().get(), false);
            d = getAttOrLtrhdDocFromPack(fetched, cmd.inf());
        } catch (const std::exception& e) {
            complement::showFailure(e.what(), page_);
            return;
        }
        if (!d)
            return;
        // The document is matched to its row by id, not by reply order, and the options come from
        // that row, not from the pack.
        const LtrhdRows& rows = page_->list_->rows();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            if (rows.options(i).id() != d->id)
                continue;
            CVLJob& job = page_->job();
            const Cfg::App noApp;
            d->Initialize(job.cfgApp() ? *job.cfgApp() : noApp);
            job.addLetterhead(rows.options(i), std::move(d));
            page_->changed_ = true;
            return;
        }
        complement::showFailure(NOT_LISTED, page_);
    }

    CVLWizLttrhd* page_;
};

CVLWizLttrhd::CVLWizLttrhd() : ComplementPage(DIALOG_ID, QStringLiteral("Select letterhead")) {}

void CVLWizLttrhd::onInitDialog()
{
    auto* layout = new QVBoxLayout(this);
    auto* text = new QLabel(
        QStringLiteral("Select the letterheads to be included with this mailing. Right click to change options"), this);
    text->setAlignment(Qt::AlignCenter);
    layout->addWidget(text);
    list_ = new CSelectLtrhdsListCtrl(this);
    list_->setObjectName(QString::number(LIST_ID));
    layout->addWidget(list_);
    list_->init(job());
}

int CVLWizLttrhd::onSetActive()
{
    // The list is not filled again on activation, so its ticks and options stay; just the applied
    // mark is cleared.
    applied_ = false;
    return DEFAULT;
}

int CVLWizLttrhd::onWizardBack()
{
    return wizSheet().pageBeforeLetterhead();
}

bool CVLWizLttrhd::applySelection()
{
    adopt(std::make_shared<GetLtrhdPackProc>(this));
    const LtrhdRows& rows = list_->rows();
    std::set<std::string> ticked;
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows.ticked(i))
            ticked.insert(rows.options(i).id());
    CVLJob& j = job();
    // Gathered first, so that no letterhead is removed while the job's list is being walked.
    std::vector<std::string> dropped;
    for (const Cfg::LetterheadInf& l : j.letterheads())
        if (!ticked.count(l.id()))
            dropped.push_back(l.id());
    for (const std::string& id : dropped) {
        j.removeLetterhead(id);
        changed_ = true;
    }
    // With A ticked and held, B ticked and missing, and C held but unticked: C was removed above,
    // A is updated, B is fetched, and the call returns false while B is unanswered.
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows.ticked(i))
            continue;
        const Cfg::LetterheadInf& o = rows.options(i);
        if (!j.hasLetterheadDoc(o.id())) {
            changed_ = true;
            proc()->sendCmd(std::make_shared<Ipc::DB::GetPack>(proc(), complement::fetchKey(o.id())));
        } else if (j.updateLetterhead(o)) {
            changed_ = true;
        }
    }
    return proc()->outstanding() == 0;
}

void CVLWizLttrhd::finish()
{
    // Set before the press, so that a handler reached by it takes its applied_ branch instead of
    // applying again.
    applied_ = true;
    wizSheet().pressEndButton();
}

int CVLWizLttrhd::onWizardNext()
{
    // A false result means replies are pending, and the proc calls finish later. The answer is
    // STAY in either case, as leaving the page is left to the end button.
    if (applied_ || !applySelection())
        return STAY;
    finish();
    return STAY;
}

bool CVLWizLttrhd::onApply()
{
    if (applied_)
        return true;
    if (applySelection())
        finish();
    return false;
}

bool CVLWizLttrhd::onWizardFinish()
{
    return wizSheet().onFinish();
}

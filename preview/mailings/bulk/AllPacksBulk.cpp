// The bulk operations of the all-mailings document: each makes its progress dialog over
// the window's frame and its procedure on a database connection, starts the work when
// the dialog is on screen and runs the procedure's finish action when the dialog goes.
#include "preview/mailings/CAllPacksMFCDoc.h"

#include "preview/mailings/bulk/BulkAppGui.h"
#include "preview/mailings/bulk/CloneProc.h"
#include "preview/mailings/bulk/ConsolidateProc.h"
#include "preview/mailings/bulk/ExportProc.h"
#include "preview/mailings/bulk/ImportProc.h"
#include "preview/shell/ProgressDlgAsync.h"
#include "preview/shell/StringConv.h"

#include "outside/libVLDB/PackInfo.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "shared/foundation/Log.h"

namespace {

std::vector<std::string> idsOf(const std::vector<const Ipc::PackInfo*>& selection)
{
    std::vector<std::string> ids;
    ids.reserve(selection.size());
    for (const Ipc::PackInfo* info : selection)
        ids.push_back(info->id);
    return ids;
}

// The dialog starts the procedure once on screen and hands it its finish when it goes.
template <class Proc>
void wire(ProgressDlgAsync& dialog, const std::shared_ptr<Proc>& proc)
{
    dialog.onShow = [proc] { proc->start(); };
    dialog.onClose = [proc] { proc->runFinishAction(); };
}

} // namespace

void CAllPacksMFCDoc::consolidatePacks(const std::vector<const Ipc::PackInfo*>& selection)
{
    Log::Lock(LogPriority::Info).logStreamLine() << "Consolidating " << selection.size() << " packs" << std::endl;
    std::vector<std::string> ids = idsOf(selection);
    QWidget* parent = parentWidget();
    ProgressDlgAsync* dialog = ProgressDlgAsync::create(QStringLiteral("Mailing Consolidation"), parent, QString());
    auto proc = std::make_shared<bulk::ConsolidateProc>(Proxies::inst().dbProxy(), dialog->handle(),
                                                        std::make_shared<bulk::BulkAppGui>(parent), std::move(ids));
    wire(*dialog, proc);
    dialog->doModal();
}

void CAllPacksMFCDoc::exportPacks(const std::vector<const Ipc::PackInfo*>& selection, const QString& folder)
{
    QWidget* parent = parentWidget();
    ProgressDlgAsync* dialog = ProgressDlgAsync::create(QStringLiteral("Mailing Export"), parent, QString());
    auto proc = std::make_shared<bulk::ExportProc>(Proxies::inst().dbPrxyPgDta(), dialog->handle(),
                                                   std::make_shared<bulk::BulkAppGui>(parent), toUtf8(folder),
                                                   idsOf(selection));
    Log::Lock(LogPriority::Trace).logStreamLine() << "Exporting " << selection.size() << " pack(s)" << std::endl;
    wire(*dialog, proc);
    dialog->showModeless(true);
}

void CAllPacksMFCDoc::importPacks(std::deque<QString> files)
{
    std::deque<std::string> paths;
    for (const QString& file : files)
        paths.push_back(toUtf8(file));
    QWidget* parent = parentWidget();
    ProgressDlgAsync* dialog = ProgressDlgAsync::create(QStringLiteral("Mailing Import"), parent, QString());
    const std::size_t count = paths.size();
    auto proc = std::make_shared<bulk::ImportProc>(Proxies::inst().dbPrxyPgDta(), dialog->handle(),
                                                   std::make_shared<bulk::BulkAppGui>(parent), std::move(paths));
    Log::Lock(LogPriority::Trace).logStreamLine() << "Importing " << count << " pack(s)" << std::endl;
    // Started once on screen, as the others: a file that fails at once still shows why.
    wire(*dialog, proc);
    dialog->showModeless(true);
}

void CAllPacksMFCDoc::clonePacks(const std::vector<const Ipc::PackInfo*>& selection)
{
    QWidget* parent = parentWidget();
    ProgressDlgAsync* dialog = ProgressDlgAsync::create(QStringLiteral("Clone Mailing"), parent, QString());
    auto proc = std::make_shared<bulk::CloneProc>(Proxies::inst().dbProxy(), dialog->handle(),
                                                  std::make_shared<bulk::BulkAppGui>(parent), idsOf(selection));
    wire(*dialog, proc);
    dialog->doModal();
}

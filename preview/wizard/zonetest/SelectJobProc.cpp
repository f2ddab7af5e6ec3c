/*
 * Sends the database commands of one load and turns their replies into a single call on the page:
 * listLoaded(), packLoaded() or loadFailed(). Each command carries a shared pointer to this
 * object, so it can outlive the page's interest in it, and the handlers check the page pointer
 * before using it. Listing replies are gathered until the expected number has arrived.
 */
#include "preview/wizard/zonetest/SelectJobProc.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "shared/ipc/IpcLog.h"
#include "shared/ipc/SvcProxy.h"

#include <algorithm>

void WizSelectJobPage::GetPacksProc::listFolder(const std::string& folder)
{
    Ipc::DB::GetPackInfos::ConstrArgs args;
    // shared_from_this() needs an object already owned by a shared_ptr, so this cannot be called
    // from the constructor.
    args.processor = shared_from_this();
    args.folder = &folder;
    args.maxCount = 0;
    args.startTime = 0;
    args.minStatus = MIN_STATUS;
    args.maxStatus = STATUS_LIMIT;
    Proxies::inst().dbProxy().sendCmd(std::make_shared<Ipc::DB::GetPackInfos>(std::move(args)));
}

void WizSelectJobPage::GetPacksProc::loadPack(const std::string& id)
{
    const Ipc::PackInfo key(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
    Proxies::inst().dbProxy().sendCmd(std::make_shared<Ipc::DB::GetPack>(shared_from_this(), key));
}

void WizSelectJobPage::GetPacksProc::visit(Ipc::DB::GetPackInfos& cmd)
{
    if (!page_)
        return;
    std::vector<Ipc::PackInfo> listed = cmd.moveResp();
    for (Ipc::PackInfo& info : listed)
        if (info.time >= notBefore_)
            collected_.push_back(std::move(info));
    // With three folders the first two replies lower the count to 2 and then 1, and the third
    // falls through to deliver the list.
    if (expected_ > 1) {
        --expected_;
        return;
    }
    expected_ = 0;
    // Newest first; mailings of equal time stay in the order their replies arrived.
    std::stable_sort(collected_.begin(), collected_.end(),
                     [](const Ipc::PackInfo& a, const Ipc::PackInfo& b) { return a.time > b.time; });
    page_->listLoaded(std::move(collected_));
}

void WizSelectJobPage::GetPacksProc::visit(Ipc::DB::GetPack& cmd)
{
    if (!page_)
        return;
    if (!cmd.respOK()) {
        fail(LOAD_FAILED);
        return;
    }
    // Metadata that does not read is one bad mailing: the page's failure, not the program's.
    std::shared_ptr<CVLJob> job;
    try {
        job = std::make_shared<CVLJob>(cmd.packData(), cmd.pInf().get(), true);
    } catch (const std::exception& e) {
        fail(std::string(LOAD_FAILED) + " " + e.what());
        return;
    }
    page_->packLoaded(std::move(job));
}

bool WizSelectJobPage::GetPacksProc::onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    // True means the base class has dealt with the error, so the page is not told.
    if (CmdProcGuiErrorI::onGuiError(std::move(cmd), error))
        return true;
    fail(error);
    return false;
}

void WizSelectJobPage::GetPacksProc::fail(const std::string& error)
{
    Ipc::detail::logLine(LogPriority::Warning, FAILED_LOG, error);
    // The failure is logged even after the page has let go. loadFailed() detaches this object, so
    // page_ is null afterwards.
    if (WizSelectJobPage* page = page_)
        page->loadFailed();
}

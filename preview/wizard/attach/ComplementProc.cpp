/*
 * Supplies what the procedures behind the lists share: their connection, the requests for
 * mailings, the order of the records and the way a failure reaches the user. A failure in transit
 * goes through reportFailure, a reply that arrived but refuses goes straight to showFailure. Both
 * stay silent once the window pointer is null.
 */
#include "preview/wizard/attach/ComplementProc.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLDB/PackInfo.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/Prompts.h"
#include "preview/shell/StringConv.h"

#include <QWidget>

#include <algorithm>

namespace complement {

Proc::Proc() : GuiDispatchCmdProc<PacksAndInfsProc>(Proxies::inst().dbProxy()) {}

bool reportFailure(PacksAndInfsProc& proc, std::shared_ptr<Ipc::CmdI> cmd, const std::string& text,
                   QWidget* window)
{
    // The qualified name calls this class's own errorInTransit even when the procedure overrides
    // it, so an override may call reportFailure without recursing.
    if (proc.PacksAndInfsProc::errorInTransit(std::move(cmd), text) || !window)
        return false;
    showFailure(text, window);
    return true;
}

void showFailure(const std::string& text, QWidget* window)
{
    qtmfc::AppBase* app = qtmfc::AppBase::inst();
    if (!app || !window)
        return;
    qtmfc::Prompt box;
    box.text = QString::fromLatin1(FAILED_PREFIX) + fromUtf8(text);
    box.icon = qtmfc::PromptIcon::Error;
    app->prompts().show(box, window);
}

std::shared_ptr<Ipc::DB::GetPackInfos> listFolder(std::shared_ptr<Ipc::CmdProcessorI> processor,
                                                  const std::string& folder)
{
    Ipc::DB::GetPackInfos::ConstrArgs args;
    args.processor = std::move(processor);
    args.folder = &folder;
    args.maxCount = 0;
    args.startTime = 0;
    args.minStatus = -4;
    args.maxStatus = 121;
    return std::make_shared<Ipc::DB::GetPackInfos>(std::move(args));
}

std::vector<Ipc::PackInfo> newestFirst(Ipc::DB::GetPackInfos& reply)
{
    std::vector<Ipc::PackInfo> records = reply.moveResp();
    // Stable, so mailings with equal times keep the order in which the reply listed them.
    std::stable_sort(records.begin(), records.end(),
                     [](const Ipc::PackInfo& a, const Ipc::PackInfo& b) { return a.time > b.time; });
    return records;
}

Ipc::PackInfo fetchKey(const std::string& id)
{
    return Ipc::PackInfo(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
}

} // namespace complement

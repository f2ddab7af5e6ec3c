/*
 * Fetches the parts a subtree lacks and holds them until the caller stores them. Each request
 * raises pending_, each accepted reply lowers it, and the drop to zero closes the dialog. A failed
 * or cancelled reply is not counted down, so such a load does not complete through the count.
 * Callers issue their requestSubtree calls, then releaseIssuing, and call storeReceived after the
 * dialog.
 */
#include "preview/config/window/LoadAllSubtreeProc.h"

#include "servicelib/commands/PartCmds.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "shared/foundation/Log.h"

LoadAllSubtreeProc::LoadAllSubtreeProc(ProgressHandle progress) : progress_(std::move(progress)) {}

template <class Item>
void LoadAllSubtreeProc::requestPart(CfgPartInfNode& node)
{
    // A reference into the node, so the item that addItem makes is seen through slot below. A part
    // already loaded is not requested again.
    std::shared_ptr<Item>& slot = node.itemOf<Item>();
    if (!slot)
        node.addItem<Item>();
    else if (slot->part)
        return;
    {
        // The item is registered and counted before the command goes out, since its reply can
        // arrive on the other thread before sendCmd returns.
        std::lock_guard lock(mutex_);
        requested_[slot->path.key.str()] = slot.get();
    }
    ++pending_;
    ++total_;
    auto cmd = slot->makeGetCmd(std::static_pointer_cast<Ipc::CmdProcessorI>(shared_from_this()));
    try {
        Proxies::inst().vlSvcProxy().sendCmd(cmd);
    } catch (const std::exception& e) {
        errorInTransit(cmd, e.what());
    }
}

void LoadAllSubtreeProc::requestSubtree(CfgPartInfNode& node, bool recursive)
{
    requestPart<AppItem>(node);
    requestPart<RegItem>(node);
    requestPart<PresetsItem>(node);
    requestPart<InetItem>(node);
    requestPart<ProfilesItem>(node);
    requestPart<POItem>(node);
    requestPart<DepsItem>(node);
    if (recursive)
        for (const auto& child : node.children)
            requestSubtree(*child, true);
}

void LoadAllSubtreeProc::releaseIssuing()
{
    drop();
}

void LoadAllSubtreeProc::drop()
{
    if (--pending_ == 0)
        done();
}

template <class Item>
void LoadAllSubtreeProc::onReply(typename Item::GetCmd& cmd)
{
    if (failed_.load() || !progress_)
        return;
    const std::int64_t total = total_.load();
    // This reply is still part of pending_ here, hence the + 1. With 4 requests and issuing over,
    // the first reply gives (4 - 4 + 1) * 100 / 4 = 25 and the last gives 100.
    const std::int64_t percent = total > 0 ? (total - pending_.load() + 1) * 100 / total : 100;
    if (!progress_->setProgress(static_cast<int>(std::min<std::int64_t>(percent, 100)), PROGRESS_TEXT, true)) {
        // Cancelled: the dialog goes at once; nothing of the load will be used.
        progress_->close();
        return;
    }
    if (cmd.ids().size() != 1) {
        fail(BAD_REPLY);
        return;
    }
    const std::string path = Item::Part::PART_NAME + '/' + cmd.ids().front().str();
    {
        std::lock_guard lock(mutex_);
        const auto found = requested_.find(path);
        // An answered path is erased, so a second reply for it also ends here. fail() runs under
        // mutex_ and must therefore not lock it.
        if (found == requested_.end()) {
            fail(UNKNOWN_PART);
            return;
        }
        auto* item = static_cast<Item*>(found->second);
        requested_.erase(found);
        received_.push_back([item, value = json::Value(cmd.part())] {
            item->putPart(std::make_unique<typename Item::Part>(value, false));
        });
    }
    // Comes after the part is queued, so a count of zero means that received_ is full.
    drop();
}

bool LoadAllSubtreeProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    cmd.reset();
    fail(error);
    return true;
}

void LoadAllSubtreeProc::fail(const std::string& error)
{
    // Only the first failure is logged and shown; later ones return here.
    if (failed_.exchange(true))
        return;
    {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Error while loading subtree infs. " << error << std::endl;
    }
    if (progress_) {
        progress_->setProgress(100, FAILED_TEXT, false);
        progress_->finish();
    }
}

void LoadAllSubtreeProc::done()
{
    if (failed_.load())
        return;
    completed_.store(true);
    if (progress_)
        progress_->close();
}

bool LoadAllSubtreeProc::storeReceived()
{
    // The queue is emptied even when the load is incomplete, and the put-in steps run outside the
    // lock.
    std::vector<std::function<void()>> received;
    {
        std::lock_guard lock(mutex_);
        received.swap(received_);
    }
    const bool complete = completed_.load() && !failed_.load() && !(progress_ && progress_->cancelled());
    // A partial load stores nothing: the tree stays as it was.
    if (complete)
        for (const auto& put : received)
            put();
    return complete;
}

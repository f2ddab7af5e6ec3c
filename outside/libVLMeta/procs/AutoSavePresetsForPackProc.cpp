/*
 * Stores a mailing's extraction preset and mailing preset as an automatic pair in the user's
 * configuration. start() requests the user's presets, the reply is parsed, addAutoPair() merges
 * the pair in, and the result is sent back as a whole. The answer to that second command ends in
 * onSaved(), a failure at either step in onError(). ended_ lets only the first outcome through.
 */
#include "outside/libVLMeta/procs/AutoSavePresetsForPackProc.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/VisitGuard.h"

#include "servicelib/cfg/Presets.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/foundation/Log.h"
#include "shared/ipc/SvcProxy.h"

#include <algorithm>
#include <climits>

AutoSavePresetsForPackProc::AutoSavePresetsForPackProc(Ipc::SvcProxy& proxy, Cfg::Id userId,
                                                       std::shared_ptr<const CVLJob> job)
    : proxy_(proxy), userId_(std::move(userId)), job_(std::move(job))
{
}

void AutoSavePresetsForPackProc::start()
{
    proxy_.sendCmd(std::make_shared<Ipc::GetPresetsCfg>(shared_from_this(), userId_, Ipc::Inherited::Exclude));
}

void AutoSavePresetsForPackProc::addAutoPair(Cfg::Presets& presets, const CVLJob& job)
{
    // Works on copies, so the mailing keeps its own presets. The mailing preset takes its name
    // from the extraction preset, which must therefore be set up for the title first.
    Cfg::ExtractPreset extract = job.extractPreset();
    extract.setAsAutoExpireFor(job.title);
    Cfg::PackPreset pack = job.packPreset;
    pack.setName(extract.packPresetName());

    auto& extracts = presets.extractPresets().elems;
    auto& packs = presets.packPresets().elems;
    // An own preset with the same expression is replaced in place and keeps its order, so saving
    // the same pair again adds no duplicate. Inherited entries are never matched.
    auto same = std::find_if(extracts.begin(), extracts.end(), [&](const auto& e) {
        return !e.inherited && e.value.strRegex() == extract.strRegex();
    });
    if (same != extracts.end()) {
        extract.setOrder(same->value.order());
        same->value = std::move(extract);
    } else {
        std::int32_t lowest = 0;
        bool any = false;
        for (const auto& e : extracts) {
            if (e.inherited)
                continue;
            lowest = any ? std::min(lowest, e.value.order()) : e.value.order();
            any = true;
        }
        // One below the lowest own order: 3, -2 and 5 give -3. Without own presets it is 0, and at
        // INT32_MIN it stays there, since subtracting would overflow.
        extract.setOrder(any && lowest > INT32_MIN ? lowest - 1 : (any ? lowest : 0));
        extracts.insert(extracts.begin(), {std::move(extract), false});
    }
    // Mailing presets are matched by name, not by expression.
    auto samePack = std::find_if(packs.begin(), packs.end(),
                                 [&](const auto& p) { return !p.inherited && p.value.name() == pack.name(); });
    if (samePack != packs.end())
        samePack->value = std::move(pack);
    else
        packs.insert(packs.begin(), {std::move(pack), false});
}

void AutoSavePresetsForPackProc::dispatch(std::shared_ptr<Ipc::CmdI> cmd)
{
    // accept() leads back to the visit() overload for the command's actual type.
    vlmeta::runVisit(*this, *cmd, [&] { cmd->accept(*this); });
}

void AutoSavePresetsForPackProc::visit(Ipc::GetPresetsCfg& cmd)
{
    // Without exactly the user's node the part read is not the user's: storing the
    // pair into it would replace the user's presets.
    if (cmd.ids().size() != 1) {
        fail("Saving the automatic presets for \"" + job_->title + "\" failed. No single configuration node " +
             userId_.str());
        return;
    }
    Cfg::Presets presets(json::Value(cmd.part()), false);
    addAutoPair(presets, *job_);
    // Sends everything that was read plus the pair, since the stored part is replaced as a whole.
    proxy_.sendCmd(std::make_shared<Ipc::SetPresetsCfg>(shared_from_this(), userId_, presets));
}

void AutoSavePresetsForPackProc::visit(Ipc::SetPresetsCfg&)
{
    // The exchange tests and sets in one step, so a late answer after a failure reports nothing.
    if (ended_.exchange(true))
        return;
    onSaved();
}

bool AutoSavePresetsForPackProc::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    fail("Saving the automatic presets for \"" + job_->title + "\" failed. " + text);
    return true;
}

void AutoSavePresetsForPackProc::fail(const std::string& text)
{
    // Later failures are neither logged nor reported.
    if (ended_.exchange(true))
        return;
    Log::Lock log(LogPriority::Error);
    log.logStreamLine() << text << std::endl;
    onError(text);
}

#pragma once

#include "servicelib/cfg/CfgId.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"

#include <atomic>
#include <memory>
#include <string>

class CVLJob;

namespace Cfg {
class Presets;
}

namespace Ipc {
class SvcProxy;
}

// Saves the presets of a mailing as the user's automatic presets for its title: a
// document preset that matches exactly that title and a mailing preset named "#auto_"
// followed by the title, copies of the mailing's own. The user's own Presets part is
// read (inherited presets left out), a pair for the same title is replaced in place
// (keeping its order), else the pair is added ahead of the user's other presets (order
// one below the smallest), and the part is stored again. onSaved or onError runs once.
//
// Always owned by std::shared_ptr; the proxy must outlive the procedure's commands.
class AutoSavePresetsForPackProc : public Ipc::CmdProcessorVLSvcI {
public:
    AutoSavePresetsForPackProc(Ipc::SvcProxy& proxy, Cfg::Id userId, std::shared_ptr<const CVLJob> job);

    void start();

    // The user's part with the pair for the title added or replaced.
    static void addAutoPair(Cfg::Presets& presets, const CVLJob& job);

    // Runs the reply's visit; what it throws becomes the command's failure.
    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override;
    using Ipc::CmdProcessorVLSvcI::visit;
    void visit(Ipc::GetPresetsCfg& cmd) override;
    void visit(Ipc::SetPresetsCfg& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

protected:
    virtual void onSaved() {}
    virtual void onError(const std::string& text) { (void)text; }

private:
    void fail(const std::string& text);

    Ipc::SvcProxy& proxy_;
    const Cfg::Id userId_;
    const std::shared_ptr<const CVLJob> job_;
    std::atomic<bool> ended_{false};
};

#pragma once

#include "capture/src/WaitedInitProc.h"
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/CfgId.h"
#include "servicelib/cfg/Presets.h"
#include "servicelib/cfg/SmallParts.h"

#include <memory>
#include <string>
#include <vector>

// Finds, at the start of each capture, the configuration node the print job belongs
// to, points the connection set's database at that node's database (or at the
// temporary database ".temp" when the user has several nodes and none was asked for),
// and fetches the parts that shape the new mailing.
//
// The exporting thread blocks in fetch(); the replies arrive on the service proxy's
// I/O thread. Always owned by std::shared_ptr.
class InitProc : public WaitedInitProc {
public:
    static constexpr const char* NO_NODE = "No user configuration found";
    static constexpr const char* NO_COMMON_ROOT =
        "Multiple user configuration nodes found that does not have a common root";

    InitProc() : WaitedInitProc("Error while getting initial app cfg. ") {}

    // Asks the service for requestedId's node (UTF-8, may be empty: the user's own).
    // Blocks until the procedure ended; true when it found the node and its parts.
    bool fetch(const std::string& requestedId);

    // The longest tail of tokens that every id shares; the global root when none.
    static Cfg::Id commonRoot(const std::vector<Cfg::Id>& ids);

    // Read after a successful fetch. The parts are present unless usedCommonRoot.
    bool usedCommonRoot() const { return commonRoot_; }
    bool matched() const { return matched_; }
    const Cfg::App* app() const { return app_.get(); }
    const Cfg::Reg* reg() const { return reg_.get(); }
    const Cfg::PO* po() const { return po_.get(); }
    const Cfg::Presets* presets() const { return presets_.get(); }

    using WaitedInitProc::visit;
    void visit(Ipc::GetAppCfg& cmd) override;
    void visit(Ipc::GetRegCfg& cmd) override;
    void visit(Ipc::GetPOCfg& cmd) override;
    void visit(Ipc::GetPresetsCfg& cmd) override;

private:
    void useAppCfg(std::unique_ptr<Cfg::App> app);
    void requestPartsOf(const Cfg::Id& id);

    std::unique_ptr<Cfg::App> app_;
    std::unique_ptr<Cfg::Reg> reg_;
    std::unique_ptr<Cfg::PO> po_;
    std::unique_ptr<Cfg::Presets> presets_;
    std::string requestedId_;
    // Written on the proxy thread before the state leaves RUNNING, read after.
    bool matched_ = false;
    bool commonRoot_ = false;
};

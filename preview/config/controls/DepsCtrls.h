#pragma once

#include "preview/shell/CmdProcGuiErrorI.h"
#include "preview/shell/GuiDispatchCmdProc.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"

#include <QPointer>
#include <QString>

#include <memory>
#include <string>

class CEditValid;
class ComboAutoSel;
class QWidget;

namespace Cfg {
class App;
class Departments;
} // namespace Cfg

// The department of a mailing: a drop-down list of the Departments part's entries when
// departments are given as a list, a validating edit when they are free text. Only one
// of the two is visible at a time. Without a part from its owner it asks the service for
// the part of the node in use, one request at a time. GUI thread only.
class DepsCtrls {
public:
    class GetDepsProc;

    static constexpr const char* GET_DEPS_FAILED = "Failed to get departments configuration";
    static constexpr const char* LOG_PREFIX = "Error getting departments from VLSvc. ";
    static constexpr const char* BOX_PREFIX = "IPC Comminucation error.\n";

    // busyFlag (may be null) is the owner's one-byte flag, set to 1 while the controls
    // are filled. The controls are made as children of parent for the owner to lay out.
    DepsCtrls(unsigned char* busyFlag, bool offerEmpty, QWidget* parent);
    ~DepsCtrls();
    DepsCtrls(const DepsCtrls&) = delete;
    DepsCtrls& operator=(const DepsCtrls&) = delete;

    // Shows a copy of the part; without one asks the service, unless a request of this
    // control is already out.
    void loadDeps(const Cfg::Departments* part);
    // Takes the part over and shows it; ends a request that was out.
    void setDeps(std::unique_ptr<Cfg::Departments> part);
    // Writes the chosen department into value (emptied first): false when no item is
    // selected (list) or the text does not match the part's expression (free text).
    bool readValue();
    void releaseProc();
    void setProc(std::shared_ptr<GetDepsProc> proc);

    CEditValid* editCtrl() const;
    ComboAutoSel* comboCtrl() const;
    bool listShown() const noexcept { return listShown_; }
    bool requestOut() const noexcept { return proc_ != nullptr; }
    const Cfg::Departments* deps() const noexcept { return deps_.get(); }
    const std::string& regex() const noexcept { return regex_; }

    // The department chosen (UTF-8); the owner writes it before filling.
    std::string value;
    // Set by the owner before filling: the value is only shown, in the disabled edit.
    bool readOnly = false;

private:
    void showFreeText();
    void showList();

    std::shared_ptr<GetDepsProc> proc_;
    QPointer<CEditValid> edit_;
    QPointer<ComboAutoSel> combo_;
    std::string regex_;
    unsigned char* busyFlag_;
    bool offerEmpty_;
    bool listShown_ = false;
    std::unique_ptr<Cfg::Departments> deps_;
};

// The request for the Departments part of the node in use; its reply and its failure
// reach the control on the GUI thread. The control clears the back pointer when it lets
// the request go, so a late reply touches nothing.
class DepsCtrls::GetDepsProc : public GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI>, public CmdProcGuiErrorI {
public:
    explicit GetDepsProc(DepsCtrls* owner) : owner(owner) {}

    using Ipc::CmdProcessorVLSvcI::visit;
    void visit(Ipc::GetDepsCfg& cmd) override;
    // Logs the error and tells the user; the control keeps what it showed.
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;

    DepsCtrls* owner;
};

// The word the program uses for "department": the App part's dep_alias, "department"
// when it is empty or there is no part.
QString departmentAlias(const Cfg::App* app);
// The same for the App part of the node in use (the application's g_cfgApp).
QString departmentAlias();

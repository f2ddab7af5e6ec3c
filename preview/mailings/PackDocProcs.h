#pragma once

#include "preview/mailings/CPackMFCDoc.h"
#include "preview/shell/CmdProcGuiErrorI.h"
#include "preview/shell/GuiDispatchCmdProc.h"
#include "outside/libVLDB/CmdProcessorDBI.h"
#include "outside/libVLMeta/procs/AutoSavePresetsForPackProc.h"
#include "servicelib/commands/CmdProcessorVLSvcI.h"

#include <functional>
#include <memory>
#include <string>

namespace Cfg {
class PO;
class Reg;
} // namespace Cfg

// The conversations of the mailing document with the database server and the service.
// Each reply and each failure reaches the GUI thread; a procedure with a document
// reference does nothing once its document has gone.

// Loads the mailing of the document's path name from the user's database.
class CPackMFCDoc::OpenPackProc : public GuiDispatchCmdProc<Ipc::DB::CmdProcessorDBI>,
                                  public CmdProcGuiErrorI,
                                  public CPackMFCDoc::CmdProcDocRef {
public:
    static constexpr const char* BOX_PREFIX = "Mailing could not be loaded.\n";
    static constexpr const char* NOT_FOUND = "Metadata not found";

    explicit OpenPackProc(CPackMFCDoc* doc) : CmdProcDocRef(doc) {}

    using Ipc::DB::CmdProcessorDBI::visit;
    void visit(Ipc::DB::GetPack& cmd) override;
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;

private:
    void fail(const std::string& error);
};

// Takes a mailing out of the temporary database: reads it there, moves its pages into
// the user's database, gives it the presets again and saves it in the user's database.
class CPackMFCDoc::MoveFromTempDBProc : public GuiDispatchCmdProc<Ipc::DB::CmdProcessorDBI>,
                                        public CmdProcGuiErrorI,
                                        public CPackMFCDoc::CmdProcDocRef {
public:
    static constexpr const char* BOX_PREFIX = "Mailing could not be moved from temporary database.\n";
    static constexpr const char* NOT_FOUND = "Metadata not found in temporary database";

    // tempDb is the document's connection to the temporary database.
    MoveFromTempDBProc(CPackMFCDoc* doc, Ipc::SvcProxy& tempDb) : CmdProcDocRef(doc), tempDb_(tempDb) {}

    using Ipc::DB::CmdProcessorDBI::visit;
    void visit(Ipc::DB::GetPack& cmd) override;
    void visit(Ipc::DB::MoveDocToDB& cmd) override;
    void visit(Ipc::DB::SavePack& cmd) override;
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;

private:
    void fail(const std::string& error);

    Ipc::SvcProxy& tempDb_;
    std::shared_ptr<CVLJob> job_;
};

// Gives a mailing the presets of the user's configuration again: re-applies them to its
// title, or (reset-all) rebuilds it as new from the presets its first document's title
// matches. The completion runs after a successful reset.
class CPackMFCDoc::ResetPackProc : public GuiDispatchCmdProc<Ipc::CmdProcessorVLSvcI>,
                                   public CmdProcGuiErrorI,
                                   public CPackMFCDoc::CmdProcDocRef {
public:
    static constexpr const char* BOX_PREFIX = "Mailing reset failed.\n";

    ResetPackProc(bool resetAll, CPackMFCDoc* doc, std::shared_ptr<CVLJob> job, std::function<void()> done);
    ~ResetPackProc() override;

    // Asks the service for the PO, Reg and Presets parts of the node in use.
    void start(const std::shared_ptr<ResetPackProc>& self);

    using Ipc::CmdProcessorVLSvcI::visit;
    void visit(Ipc::GetPOCfg& cmd) override;
    void visit(Ipc::GetRegCfg& cmd) override;
    void visit(Ipc::GetPresetsCfg& cmd) override;
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;

private:
    void fail(const std::string& error);
    // The reply's part when it names exactly one node; else the error path, null.
    template <class PartT, class Cmd>
    std::unique_ptr<PartT> onePart(const Cmd& cmd, const char* missing);

    const bool resetAll_;
    std::shared_ptr<CVLJob> job_;
    std::function<void()> done_;
    std::unique_ptr<Cfg::PO> po_;
    std::unique_ptr<Cfg::Reg> reg_;
    bool failed_ = false;
};

// Status and lock updates and saves; it may outlive the window (no document reference).
class CPackMFCDoc::UpdatePackProc : public GuiDispatchCmdProc<Ipc::DB::CmdProcessorDBI>, public CmdProcGuiErrorI {
public:
    static constexpr const char* BOX_PREFIX = "Failed to update Mailing metadata.\n";
    static constexpr const char* NO_SUCH_PACK = "Failed to update pack status in database! No such pack found";

    // id names the mailing in the log.
    explicit UpdatePackProc(std::string id) : id_(std::move(id)) {}

    using Ipc::DB::CmdProcessorDBI::visit;
    void visit(Ipc::DB::UpdatePackInfo& cmd) override;
    void visit(Ipc::DB::SavePack& cmd) override;
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;

    // A save that failed makes the document modified again when it is still there
    // (the edits are still in its job), so that they are not lost silently.
    void watchSaveOf(CPackMFCDoc* doc);
    // Runs once the save is confirmed (a window closing with its save in flight).
    void onSaved(std::function<void()> action) { onSaved_ = std::move(action); }

protected:
    void fail(const std::string& error);
    const std::string& id() const noexcept { return id_; }

private:
    std::string id_;
    std::unique_ptr<CPackMFCDoc::CmdProcDocRef> savedDoc_;
    std::function<void()> onSaved_;
};

// The modification lock: on the reply, names who else holds the mailing.
class CPackMFCDoc::SetInUseProc : public CPackMFCDoc::UpdatePackProc {
public:
    using UpdatePackProc::UpdatePackProc;

    using UpdatePackProc::visit;
    void visit(Ipc::DB::UpdatePackInfo& cmd) override;
};

// Stores the mailing's presets as the user's automatic presets for its title.
class CPackMFCDoc::GuiAutoSavePresetsForPackProc : public GuiDispatchCmdProc<AutoSavePresetsForPackProc>,
                                                   public CmdProcGuiErrorI {
public:
    static constexpr const char* BOX_PREFIX = "Failed to update Mailing auto-preset.\n";

    GuiAutoSavePresetsForPackProc(Ipc::SvcProxy& proxy, Cfg::Id userId, std::shared_ptr<const CVLJob> job);

    using AutoSavePresetsForPackProc::visit;
    void visit(Ipc::GetPresetsCfg& cmd) override;
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;

protected:
    void onSaved() override;
    void onError(const std::string& text) override;

private:
    std::string id_;
    std::string title_;
};

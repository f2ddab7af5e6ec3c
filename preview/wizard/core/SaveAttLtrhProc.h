#pragma once

#include "outside/libVLDB/CmdProcessorDBI.h"
#include "preview/shell/CmdProcGuiErrorI.h"
#include "preview/shell/GuiDispatchCmdProc.h"
#include "preview/wizard/core/ExtrProc.h"

#include <functional>
#include <memory>
#include <string>

class CVLJob;
class ProgressDlgAsync;

namespace Ipc {
class SvcProxy;
}

// Saves a one-document mailing as an attachment or a letterhead that other mailings
// use: its fields are extracted first (ExtrProc, in the same progress dialog); when the
// dialog closes after a successful extraction, the document's page data is copied under
// the mailing id (unless it is stored there already) and the mailing is saved. Replies
// and failures are handled on the GUI thread.
//
// The save is sent only once the copy of the page data has been answered: were it sent
// right behind the copy, a server that stored the record and then failed the copy
// would leave an attachment or letterhead whose pages cannot be found.
class SaveAttLtrhProc : public GuiDispatchCmdProc<Ipc::DB::CmdProcessorDBI>, public CmdProcGuiErrorI {
public:
    enum Kind : int { ATTACHMENT = 1, LETTERHEAD = 2 };

    static constexpr const char* NOT_SINGLE_DOCUMENT =
        "Failed to save this document as attachment/letterhead.\nMailing must contain single document.\n"
        "Please contact customer service if you need help.";
    static constexpr const char* SAVE_FAILED = "Failed to save Mailing metadata.\n";

    // The connections are Proxies' (the mailing database; the extraction's page data)
    // unless given (tests and benches).
    SaveAttLtrhProc(int kind, std::shared_ptr<CVLJob> job, ProgressDlgAsync* dialog, ExtrProc::HandBack handBack,
                    Ipc::SvcProxy* dbProxy = nullptr, Ipc::SvcProxy* pageDataProxy = nullptr);
    ~SaveAttLtrhProc() override;

    // The dialog's start (GUI thread): the single-document check, then the extraction,
    // with the save installed as the dialog's finish callback.
    void start();
    // The dialog's finish after an extraction (GUI thread).
    void save();

    using Ipc::DB::CmdProcessorDBI::visit;
    void visit(Ipc::DB::ChangeDocId& cmd) override;
    void visit(Ipc::DB::SavePack& cmd) override;
    bool onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error) override;

    int kind() const noexcept { return kind_; }
    const std::shared_ptr<ExtrProc>& extraction() const noexcept { return extraction_; }

private:
    Ipc::SvcProxy& dbProxy() const;
    void sendSavePack();
    void markFailed();
    void runChained();

    const int kind_;
    std::shared_ptr<CVLJob> job_;
    ProgressDlgAsync* dialog_;
    ExtrProc::HandBack handBack_;
    // The dialog's finish callback that the save displaced: the hand-back.
    std::function<void()> chained_;
    std::shared_ptr<ExtrProc> extraction_;
    Ipc::SvcProxy* dbProxy_;
    Ipc::SvcProxy* pageDataProxy_;
};

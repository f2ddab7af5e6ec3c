#pragma once

#include "outside/libVLMeta/procs/PageExtractProc.h"
#include "preview/wizard/core/ExtrProcBase.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class CVLJob;
class ProgressDlgAsync;

// The wizard's letters extraction over the page-data connection: the library's page
// extraction with progress shown in a modeless dialog, which the user may cancel, and the
// prepared mailing handed back to its mailing window when the dialog goes (after
// success, failure or cancellation alike).
//
// Made on the GUI thread (it sets the dialog up there); from start on it runs on the
// connection's IO thread (startOnIoThread) and reaches the dialog only through the
// dialog's handle. A mailing without letter pages fails at once, before the dialog has a
// window: the dialog then closes as soon as it is shown, and the mailing is handed back.
class ExtrProc : public PageExtractProc, public ExtrProcBase {
public:
    using HandBack = std::function<void(const std::shared_ptr<CVLJob>&)>;

    static constexpr const char* NO_PAGES = "Failed to prepare for analysis";
    static constexpr const char* CANCELLED = "User cancellation";
    static constexpr const char* FAILED_PREFIX = "Processing failed. ";
    static constexpr const char* RENDER_FAILED = "Render failed. ";
    static constexpr const char* RESULTS_BUTTON = "Show Results";

    // Over Proxies' page-data connection; the dialog's finish callback becomes the hand-back
    // of the mailing, replacing any earlier one.
    ExtrProc(ProgressDlgAsync* dialog, std::shared_ptr<CVLJob> job, HandBack handBack);
    // The same over another connection (tests and benches).
    ExtrProc(Ipc::SvcProxy& proxy, ProgressDlgAsync* dialog, std::shared_ptr<CVLJob> job, HandBack handBack);
    ~ExtrProc() override;

    // Runs start on the IO thread of the procedure's connection; what start throws
    // reaches errorInTransit.
    static void startOnIoThread(const std::shared_ptr<ExtrProc>& proc);

    void requestPage(std::shared_ptr<CVLPage> page, const std::string& docId) override;
    // Logs, fails the run and, while the dialog is held, shows "Processing failed. " and
    // the text in it, which keeps it open (a cancelled one closes), and lets it go. False.
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

    // The run failed (its rendering, or a failure it reported, also one found by its
    // end such as no letters); any thread.
    bool failed() const noexcept { return failed_.load() || renderState() >= FAILED; }

    // The total of the mailing's letters documents' pages.
    static std::size_t letterPageCount(const CVLJob& job);

protected:
    bool renderPage(const PageRef& page) override;
    void finalize() override;
    void onCancel() override;

private:
    std::atomic<bool> failed_{false};
};

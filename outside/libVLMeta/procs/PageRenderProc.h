#pragma once

#include "outside/libVLDB/CmdProcessorDBI.h"

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CVLJob;
class CVLPage;
class CVLDocument;

namespace Ipc {
class SvcProxy;
}

// Loads pages of a mailing from the page data of its database and hands each loaded
// page to the render hook, once every page whose records it reuses is loaded too.
//
// A page is fetched with Ipc::DB::GetData (at most MAX_IN_FLIGHT at a time, the rest wait
// in order); what arrives is decoded and put into the page. A page that is already
// loaded is rendered at once. The pages a page needs are fetched first, ahead of the
// waiting requests, without being rendered themselves: the pages of its document whose
// records it reuses and, unless withLetterheads() says otherwise, its letterhead page
// (from the letterhead's document) and the pages the letterhead page reuses in turn.
//
// A page that fails (missing, cannot be decoded or read, its render hook throws, its
// fetch fails in transit) answers its own failure: errorInTransit with the reason (and
// the page's command, or null when none was sent). The version here fails the whole
// procedure; a subclass that keeps one procedure for many pages (a page view) answers
// without calling it, and the later requests go on.
//
// Render state: RUNNING until the end, then FINISHED; FAILED (at least 2) once the
// procedure failed: this class's errorInTransit, the render hook answering false, or
// renderFailed. A failed procedure requests nothing more and ignores what still arrives.
// done() runs exactly once, through endOnce(), when nothing is in flight any more after
// the last request or the failure (at once for renderFailed(true)). Subclasses that must
// end early call endOnce(), which does nothing the second time.
//
// Hooks (renderPage, done, errorInTransit) run one at a time, on the thread that runs
// the reply's visit (the proxy's I/O thread unless dispatch hands it elsewhere, or the
// caller of requestPage for a loaded page), and may call back into the procedure. No
// visit throws to its dispatcher: whatever a hook throws there becomes errorInTransit.
// Always owned by std::shared_ptr: its commands hold it.
class PageRenderProc : public Ipc::DB::CmdProcessorDBI {
public:
    enum RenderState : int { RUNNING = 0, FINISHED = 1, FAILED = 2 };
    static constexpr std::size_t MAX_IN_FLIGHT = 4;

    // A page and the id of the document that holds it (its data is stored under it).
    struct PageRef {
        std::shared_ptr<CVLPage> page;
        std::string docId;
    };

    PageRenderProc(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job);
    ~PageRenderProc() override;

    // Asks for the page of the document; a page flagged notRenderNow is only loaded.
    // Does nothing once the procedure has failed or ended.
    virtual void requestPage(std::shared_ptr<CVLPage> page, const std::string& docId);
    // Marks the rendering failed and drops the waiting requests; with endNow the end
    // comes at once, otherwise when the commands in flight are answered.
    void renderFailed(bool endNow);
    // Runs done() the first time it is called; later calls do nothing.
    void endOnce();
    // Ends a procedure whose requests are all made: done() runs once nothing is left.
    void endWhenIdle();

    int renderState() const;
    // Why the procedure failed (the first reason), empty when it did not or when the
    // caller stopped it.
    std::string failureText() const;

    CVLJob& pack() const noexcept { return *job_; }
    const std::shared_ptr<CVLJob>& packPtr() const noexcept { return job_; }
    Ipc::SvcProxy& dbPrxy() const noexcept { return proxy_; }

    using Ipc::DB::CmdProcessorDBI::visit;
    void visit(Ipc::DB::GetData& cmd) override;
    // The failure of a page or of the whole procedure: fails the rendering (see
    // renderFailed) with the text as its reason; answers false (not handled).
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

protected:
    // The page is loaded, and so is every page it refers to: true to go on, false to
    // stop (the procedure then fails). Does nothing and answers true here.
    virtual bool renderPage(const PageRef& page);
    // The end of the procedure (see above); does nothing here.
    virtual void done();
    // Whether a page's letterhead page, and the pages that one reuses, are fetched with the
    // page: they are when the pages are drawn. True here.
    virtual bool withLetterheads() const;
    // Records the first reason of a failure and fails the rendering (see renderFailed).
    void failWith(const std::string& reason);

private:
    class CmdRelay;

    struct Request {
        PageRef ref;
        bool render = true;
    };
    using PageKey = std::pair<std::string, std::string>;  // document id, page name

    static PageKey keyOf(const PageRef& ref);
    // Sends what may go now; the lock is held.
    void pump();
    // A page whose data is there: render it once its references are loaded.
    void loaded(const Request& request);
    // Renders the waiting pages whose references have all arrived.
    void renderReady();
    // The pages `ref` needs before it can be drawn, as far as its loaded data and that of
    // its letterhead page tell; throws for damaged data, a reference to a page the
    // document does not hold, or a letterhead the mailing does not hold.
    std::vector<PageRef> requiredPages(const PageRef& ref);
    // Those of them that are not loaded yet.
    std::vector<PageRef> missingPages(const PageRef& ref);
    // Queues the pages to be fetched ahead of the waiting requests, unless they are
    // already asked for.
    void fetchAhead(const std::vector<PageRef>& pages);
    void render(const Request& request);
    void receive(Ipc::DB::GetData& cmd);
    // A command that failed in transit, or whose visit threw: forgets it, answers the
    // failure and drops the pages waiting for it.
    void transferFailed(const std::shared_ptr<Ipc::CmdI>& cmd, const std::string& text);
    // A fetch whose data is missing or cannot be decoded.
    void fetchFailed(const std::shared_ptr<Ipc::CmdI>& cmd, const std::vector<Request>& requests,
                     const std::string& reason);
    // Fails the waiting pages that need a page of `failed`.
    void dropDependents(const std::vector<Request>& failed);
    // Logs the page's failure and answers it.
    void pageFailed(const std::shared_ptr<Ipc::CmdI>& cmd, const std::string& reason);
    // errorInTransit, whose own exceptions are logged: a failure never throws further.
    void answerFailure(const std::shared_ptr<Ipc::CmdI>& cmd, const std::string& text);
    void failLocked(const std::string& reason, bool endNow);
    void endIfIdle();

    Ipc::SvcProxy& proxy_;
    std::shared_ptr<CVLJob> job_;

    // Recursive: the hooks run under it and may call back (renderFailed, endOnce,
    // requestPage).
    mutable std::recursive_mutex mutex_;
    int state_ = RUNNING;
    bool ended_ = false;
    bool endWhenIdle_ = false;
    std::string failure_;
    std::deque<Request> queue_;
    // Requests sent, by command; several requests of one page share one command.
    std::map<const Ipc::CmdI*, std::vector<Request>> inFlight_;
    std::map<PageKey, const Ipc::CmdI*> fetching_;
    // Loaded pages waiting for the pages they need.
    std::vector<Request> waiting_;
};

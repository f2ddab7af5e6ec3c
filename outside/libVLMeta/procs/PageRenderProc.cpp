/*
 * Fetches stored pages and renders each one once the pages it needs are loaded. A request goes
 * from queue_ through pump to a GetData command in inFlight_; receive unpacks the reply into the
 * page, and loaded renders it or puts it in waiting_ and queues the missing pages. The state is
 * guarded by one recursive mutex, because rendering and failure handling run under it and call
 * back into the procedure. A failure empties the queues, but the end waits for the commands in
 * flight unless it is forced. endOnce then calls done a single time.
 */
#include "outside/libVLMeta/procs/PageRenderProc.h"

#include "outside/libVLDB/DataCmds.h"
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/page/PageRebuild.h"
#include "outside/libVLMeta/page/StoredPages.h"
#include "outside/libVLMeta/procs/VisitGuard.h"
#include "servicelib/container/PageLoaderI.h"
#include "shared/foundation/Log.h"
#include "shared/ipc/SvcProxy.h"

#include <algorithm>
#include <stdexcept>

namespace {

void logFailure(const std::string& reason)
{
    Log::Lock lock(LogPriority::Warning);
    lock.logStreamLine() << "Page rendering failed. " << reason << std::endl;
}

std::string pageText(const PageRenderProc::PageRef& ref)
{
    return "Page " + ref.page->name() + " of document " + ref.docId;
}

} // namespace

// Stands between the procedure's commands and the procedure. Replies go through the
// procedure's own dispatch (a subclass may hand them to another thread); a failure in
// transit first forgets the command in the procedure, whatever a subclass's
// errorInTransit does with the failure afterwards.
class PageRenderProc::CmdRelay : public Ipc::DB::CmdProcessorDBI {
public:
    explicit CmdRelay(std::shared_ptr<PageRenderProc> proc) : proc_(std::move(proc)) {}

    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override { proc_->dispatch(std::move(cmd)); }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
    {
        proc_->transferFailed(cmd, text);
        return false;
    }

private:
    std::shared_ptr<PageRenderProc> proc_;
};

PageRenderProc::PageRenderProc(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job)
    : proxy_(proxy), job_(std::move(job))
{
    if (!job_)
        throw std::invalid_argument("A page procedure needs a mailing");
}

PageRenderProc::~PageRenderProc() = default;

PageRenderProc::PageKey PageRenderProc::keyOf(const PageRef& ref) { return {ref.docId, ref.page->name()}; }

void PageRenderProc::requestPage(std::shared_ptr<CVLPage> page, const std::string& docId)
{
    if (!page)
        throw std::invalid_argument("No page to request");
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (state_ != RUNNING || ended_)
        return;
    Request request{PageRef{std::move(page), docId}, true};
    request.render = !request.ref.page->notRenderNow;
    if (request.ref.page->loaded())
        loaded(request);
    else
        queue_.push_back(std::move(request));
    // Needed for a loaded page too, because loaded may have queued pages that it reuses. endIfIdle
    // follows in case the render failed with nothing in flight.
    pump();
    endIfIdle();
}

void PageRenderProc::pump()
{
    while (state_ == RUNNING && inFlight_.size() < MAX_IN_FLIGHT && !queue_.empty()) {
        Request request = std::move(queue_.front());
        // Taken off before loaded runs, which may put needed pages at the front of the queue.
        queue_.pop_front();
        if (request.ref.page->loaded()) {
            loaded(request);
            continue;
        }
        const PageKey key = keyOf(request.ref);
        // One command serves several requests: a second request for the same document id and page
        // name joins the list of the first and does not count towards MAX_IN_FLIGHT.
        if (const auto fetching = fetching_.find(key); fetching != fetching_.end()) {
            inFlight_[fetching->second].push_back(std::move(request));
            continue;
        }
        auto relay = std::make_shared<CmdRelay>(std::static_pointer_cast<PageRenderProc>(shared_from_this()));
        auto cmd = std::make_shared<Ipc::DB::GetData>(std::move(relay), key.first, key.second);
        // Both maps are filled before sending, so that a reply handled at once finds its requests.
        fetching_[key] = cmd.get();
        inFlight_[cmd.get()].push_back(std::move(request));
        proxy_.sendCmd(std::move(cmd));
    }
}

void PageRenderProc::visit(Ipc::DB::GetData& cmd)
{
    try {
        receive(cmd);
    } catch (const std::exception& e) {
        transferFailed(cmd.shared_from_this(), e.what());
    } catch (...) {
        transferFailed(cmd.shared_from_this(), vlmeta::UNKNOWN_ERROR);
    }
}

void PageRenderProc::receive(Ipc::DB::GetData& cmd)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    const auto entry = inFlight_.find(&cmd);
    if (entry == inFlight_.end())
        return;
    std::vector<Request> requests = std::move(entry->second);
    // Removed even when the procedure has failed or ended, since a failed procedure that is not
    // ended by force ends only when inFlight_ is empty.
    inFlight_.erase(entry);
    fetching_.erase({cmd.docId(), cmd.dataName()});
    if (state_ == RUNNING && !ended_ && !requests.empty()) {
        const MemBuffer<0>& reply = cmd.resp();
        const SharedMemBuffer stored = SharedMemBuffer::copyOf(reply.data(), static_cast<std::size_t>(reply.size()));
        // Empty stored data stays empty and is reported as missing; data that unzipDbData turns
        // into nothing is reported as impossible to decompress.
        const SharedMemBuffer data = stored.empty() ? stored : PageLoaderI::unzipDbData(stored);
        const PageRef& ref = requests.front().ref;
        if (data.empty()) {
            const std::string reason = pageText(ref) + (stored.empty() ? " is missing" : " cannot be decompressed");
            fetchFailed(cmd.shared_from_this(), requests, reason);
        } else {
            ref.page->setData(data);
            for (const Request& request : requests) {
                if (state_ != RUNNING)
                    break;
                loaded(request);
            }
            renderReady();
        }
        pump();
    }
    endIfIdle();
}

void PageRenderProc::transferFailed(const std::shared_ptr<Ipc::CmdI>& cmd, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    std::vector<Request> requests;
    if (cmd) {
        if (const auto entry = inFlight_.find(cmd.get()); entry != inFlight_.end()) {
            requests = std::move(entry->second);
            inFlight_.erase(entry);
        }
        // fetching_ is keyed by page, so the command has to be looked for among the values. Left
        // in, the entry would make a later request join a command that is gone.
        for (auto it = fetching_.begin(); it != fetching_.end();) {
            if (it->second == cmd.get())
                it = fetching_.erase(it);
            else
                ++it;
        }
    }
    // Whoever listens hears of every failed command, even after the procedure ended.
    answerFailure(cmd, text);
    if (state_ == RUNNING && !ended_) {
        // Still running here means that errorInTransit did not fail the procedure. The pages that
        // needed the lost one must then be dropped, or waiting_ would keep them and the run could
        // not finish.
        dropDependents(requests);
        pump();
    }
    endIfIdle();
}

void PageRenderProc::fetchFailed(const std::shared_ptr<Ipc::CmdI>& cmd, const std::vector<Request>& requests,
                                 const std::string& reason)
{
    // A page fetched only for the records others reuse is answered through those pages.
    const bool asked = std::any_of(requests.begin(), requests.end(), [](const Request& r) { return r.render; });
    if (asked)
        answerFailure(cmd, reason);
    if (state_ == RUNNING && !ended_)
        dropDependents(requests);
}

void PageRenderProc::dropDependents(const std::vector<Request>& failed)
{
    for (const Request& request : failed) {
        const PageKey key = keyOf(request.ref);
        for (std::size_t i = 0; i < waiting_.size() && state_ == RUNNING;) {
            std::vector<PageRef> needed;
            try {
                // On an exception needed stays empty, so the request is kept here and left for
                // renderReady to report.
                needed = requiredPages(waiting_[i].ref);
            } catch (const std::exception&) {
            }
            if (std::none_of(needed.begin(), needed.end(), [&](const PageRef& ref) { return keyOf(ref) == key; })) {
                ++i;
                continue;
            }
            const Request dropped = std::move(waiting_[i]);
            waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
            // If page p2 of d1 is lost, the text for p5 of d1 says "page p2", while that for a
            // page of d3 with p2 as its letterhead says "page p2 of document d1".
            const std::string which =
                key.first == dropped.ref.docId ? "page " + key.second : "page " + key.second + " of document " + key.first;
            pageFailed(nullptr, pageText(dropped.ref) + " cannot be read: " + which + ", which it needs, cannot be loaded");
        }
    }
}

void PageRenderProc::pageFailed(const std::shared_ptr<Ipc::CmdI>& cmd, const std::string& reason)
{
    // Logged where it fails the procedure (failLocked); a caller that goes on logs it
    // its own way.
    answerFailure(cmd, reason);
}

// A handler's exception is logged and goes no further, so that the caller can still drop
// dependents, pump and end.
void PageRenderProc::answerFailure(const std::shared_ptr<Ipc::CmdI>& cmd, const std::string& text)
{
    try {
        errorInTransit(cmd, text);
    } catch (const std::exception& e) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Page rendering: the failure handler threw. " << e.what() << std::endl;
    } catch (...) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Page rendering: the failure handler threw." << std::endl;
    }
}

bool PageRenderProc::errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!ended_)
        failLocked(text, false);
    // Under receive the command has already left inFlight_, so this may end the procedure in the
    // middle of the caller's work; hence callers check state_ and ended_ again afterwards.
    endIfIdle();
    return false;
}

void PageRenderProc::loaded(const Request& request)
{
    if (!request.render)
        return;
    std::vector<PageRef> missing;
    try {
        missing = missingPages(request.ref);
    } catch (const std::exception& e) {
        pageFailed(nullptr, pageText(request.ref) + " cannot be read: " + e.what());
        return;
    }
    if (missing.empty()) {
        render(request);
        return;
    }
    waiting_.push_back(request);
    fetchAhead(missing);
}

// Walking backwards while pushing to the front keeps the order: pages A, B before a queue of C
// give A, B, C. A queued request that wants rendering does not count as asked, so a needed page is
// fetched now even if its own turn is far off.
void PageRenderProc::fetchAhead(const std::vector<PageRef>& pages)
{
    // Ahead of the waiting requests, so that the page needing them is not held up behind
    // them.
    for (auto ref = pages.rbegin(); ref != pages.rend(); ++ref) {
        const PageKey key = keyOf(*ref);
        const bool asked = fetching_.count(key) != 0 || std::any_of(queue_.begin(), queue_.end(), [&](const Request& r) {
                               return !r.render && keyOf(r.ref) == key;
                           });
        if (!asked)
            queue_.push_front(Request{*ref, false});
    }
}

// Answers the pages without repeats: those the page reuses, then its letterhead page, then what
// that one reuses. Throws when a document or page is not in the mailing, which loaded and
// renderReady turn into a failure of the page that needs it.
std::vector<PageRenderProc::PageRef> PageRenderProc::requiredPages(const PageRef& ref)
{
    std::vector<PageRef> needed;
    const auto add = [&](const std::string& docId, const std::vector<std::string>& names) {
        if (names.empty())
            return;
        CVLDocument* doc = job_->getDocument(docId);
        if (!doc)
            throw std::runtime_error("the mailing has no document " + docId);
        for (const std::string& name : names) {
            std::shared_ptr<CVLPage> page = doc->pageByName(name);
            if (!page)
                throw std::runtime_error("it needs page " + name + " of document " + docId +
                                     ", which the document does not hold");
            const PageKey key{docId, name};
            if (std::none_of(needed.begin(), needed.end(), [&](const PageRef& r) { return keyOf(r) == key; }))
                needed.push_back(PageRef{std::move(page), docId});
        }
    };
    add(ref.docId, vlmeta::requiredPageNames(*ref.page));
    if (const std::optional<CVLPage::Overlay> letterhead = ref.page->letterhead; letterhead && withLetterheads()) {
        // add throws if the letterhead's document or page is absent, so the lookups below find
        // both.
        add(letterhead->docId, {letterhead->page});
        // What the letterhead page reuses is known once it is loaded.
        const std::shared_ptr<CVLPage> sheet = job_->getDocument(letterhead->docId)->pageByName(letterhead->page);
        add(letterhead->docId, vlmeta::requiredPageNames(*sheet));
    }
    return needed;
}

std::vector<PageRenderProc::PageRef> PageRenderProc::missingPages(const PageRef& ref)
{
    std::vector<PageRef> missing = requiredPages(ref);
    missing.erase(std::remove_if(missing.begin(), missing.end(), [](const PageRef& r) { return r.page->loaded(); }),
                  missing.end());
    return missing;
}

void PageRenderProc::renderReady()
{
    // A render may load nothing new, but it may fail the procedure: check every time.
    for (size_t i = 0; i < waiting_.size() && state_ == RUNNING;) {
        std::vector<PageRef> missing;
        std::string unreadable;
        try {
            missing = missingPages(waiting_[i].ref);
        } catch (const std::exception& e) {
            unreadable = e.what();
        }
        if (unreadable.empty() && !missing.empty()) {
            // A page that arrived may name pages it needs in turn (a letterhead page).
            fetchAhead(missing);
            ++i;
            continue;
        }
        // Moved out before rendering, because a failure clears waiting_. The next request slides
        // into place i, so i stays.
        const Request request = std::move(waiting_[i]);
        waiting_.erase(waiting_.begin() + static_cast<std::ptrdiff_t>(i));
        if (unreadable.empty())
            render(request);
        else
            pageFailed(nullptr, pageText(request.ref) + " cannot be read: " + unreadable);
    }
}

void PageRenderProc::render(const Request& request)
{
    bool goOn = false;
    try {
        // An exception goes through errorInTransit, where an override may let the run go on; a
        // false from renderPage fails the procedure directly.
        goOn = renderPage(request.ref);
    } catch (const std::exception& e) {
        pageFailed(nullptr, pageText(request.ref) + " cannot be rendered: " + e.what());
        return;
    } catch (...) {
        pageFailed(nullptr, pageText(request.ref) + " cannot be rendered: " + vlmeta::UNKNOWN_ERROR);
        return;
    }
    if (!goOn && state_ == RUNNING)
        failLocked({}, false);
}

void PageRenderProc::renderFailed(bool endNow)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    // With endNow the procedure ends although commands may be in flight; their replies then find
    // ended_ set and leave the pages unchanged.
    failLocked({}, endNow);
}

void PageRenderProc::failWith(const std::string& reason)
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    failLocked(reason, false);
}

// Call with mutex_ held. Without endNow the end is left to the next endIfIdle that finds no
// command in flight.
void PageRenderProc::failLocked(const std::string& reason, bool endNow)
{
    // What ended is not changed afterwards: its state is what its end saw.
    if (ended_)
        return;
    if (!reason.empty()) {
        logFailure(reason);
        if (failure_.empty())
            failure_ = reason;
    }
    state_ = FAILED;
    queue_.clear();
    waiting_.clear();
    if (endNow)
        endOnce();
}

void PageRenderProc::endWhenIdle()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    endWhenIdle_ = true;
    endIfIdle();
}

// A failed procedure ends once nothing is in flight; a running one also needs endWhenIdle to have
// been called and both queues empty. Without that flag, a first page done before the second is
// requested would end the run.
void PageRenderProc::endIfIdle()
{
    if (ended_ || !inFlight_.empty())
        return;
    if (state_ != RUNNING || (endWhenIdle_ && queue_.empty() && waiting_.empty()))
        endOnce();
}

void PageRenderProc::endOnce()
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (ended_)
        return;
    // Set before done runs, so that a call back into the procedure from done cannot end it twice.
    // done runs with mutex_ held.
    ended_ = true;
    queue_.clear();
    waiting_.clear();
    if (state_ == RUNNING)
        state_ = FINISHED;
    done();
}

int PageRenderProc::renderState() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return state_;
}

std::string PageRenderProc::failureText() const
{
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return failure_;
}

bool PageRenderProc::renderPage(const PageRef&) { return true; }

bool PageRenderProc::withLetterheads() const { return true; }

void PageRenderProc::done() {}

void CVLPage::requestData(PageRenderProc& proc, const std::string& docId)
{
    // Uses shared_from_this, so the page must already be owned by a shared_ptr.
    proc.requestPage(shared_from_this(), docId);
}

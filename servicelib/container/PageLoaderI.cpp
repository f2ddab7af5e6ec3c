/*
 * Keeps callbacks in waiting_, by document, page and order of request, until data for their page
 * arrives. callPgFunc takes one callback out, runs it and then clears the empty entries; the walk
 * flags decide whether that step also calls done(). mutex_ guards the map and the flags and is
 * released before a callback or done() runs, because either may come back into this class.
 */
#include "servicelib/container/PageLoaderI.h"

#include "shared/foundation/Log.h"

PageLoaderI::PageLoaderI() = default;

// The mutex cannot be copied and the walk flags are left at their defaults, so a copy takes over
// the waiting requests but starts outside a walk.
PageLoaderI::PageLoaderI(const PageLoaderI& other)
{
    std::lock_guard<std::mutex> lock(other.mutex_);
    waiting_ = other.waiting_;
}

PageLoaderI& PageLoaderI::operator=(const PageLoaderI& other)
{
    if (this != &other) {
        std::scoped_lock lock(mutex_, other.mutex_);
        waiting_ = other.waiting_;
    }
    return *this;
}

PageLoaderI::~PageLoaderI() = default;

void PageLoaderI::requestPageData(const std::string& docId, const std::string& pageId, PageFunc func)
{
    std::lock_guard<std::mutex> lock(mutex_);
    waiting_[docId][pageId].push_back(std::move(func));
}

bool PageLoaderI::nothingPening() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return waiting_.empty();
}

void PageLoaderI::done() {}

void PageLoaderI::openWalk()
{
    std::lock_guard<std::mutex> lock(mutex_);
    walkOpen_ = true;
    walkSeen_ = true;
    walkEnded_ = false;
}

void PageLoaderI::closeWalk()
{
    bool due = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        walkOpen_ = false;
        due = claimDoneLocked();
    }
    if (due)
        done();
}

// Without a walk this is true whenever nothing waits, so done() can be called repeatedly. With
// one, walkEnded_ is set under the lock, so when closeWalk and the last answer race, only one gets
// true.
bool PageLoaderI::claimDoneLocked()
{
    if (!waiting_.empty() || walkOpen_)
        return false;
    if (!walkSeen_)
        return true;
    if (walkEnded_)
        return false;
    walkEnded_ = true;
    return true;
}

void PageLoaderI::callPgFunc(const std::string& docId, const std::string& pageId, SharedMemBuffer data)
{
    PageFunc func = findFuncToExec(docId, pageId);
    if (!func) {
        // A reply for a page nobody waits for (a duplicate or a late answer): serving it
        // would call nothing, and forgetting it is all that can be done.
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << "Page data arrived without a waiting request. Doc " << docId << ", page " << pageId
                             << std::endl;
        return;
    }
    func(std::move(data));
    afterExecutedFunc(docId, pageId);
}

PageLoaderI::PageFunc PageLoaderI::findFuncToExec(const std::string& docId, const std::string& pageId)
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto doc = waiting_.find(docId);
    if (doc == waiting_.end())
        return {};
    auto page = doc->second.find(pageId);
    if (page == doc->second.end() || page->second.empty())
        return {};
    PageFunc func = std::move(page->second.front());
    // The emptied queue stays in the map while the callback runs, so that nothing else finds
    // waiting_ empty and calls done() too early.
    page->second.pop_front();
    return func;
}

void PageLoaderI::afterExecutedFunc(const std::string& docId, const std::string& pageId)
{
    // Only the call that empties the page reports done: when the callback itself led to
    // a nested serve that already emptied it, done has been called there.
    bool due = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        auto doc = waiting_.find(docId);
        if (doc == waiting_.end())
            return;
        auto page = doc->second.find(pageId);
        if (page == doc->second.end() || !page->second.empty())
            return;
        doc->second.erase(page);
        // Emptiness is judged on the outer map alone, so a document without pages must not stay.
        if (doc->second.empty())
            waiting_.erase(doc);
        due = claimDoneLocked();
    }
    if (due)
        done();
}

void PageLoaderI::chkCallDone()
{
    bool due = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        due = claimDoneLocked();
    }
    if (due)
        done();
}

#include "servicelib/container/PageLoaderI.h"

#include "shared/foundation/Log.h"

PageLoaderI::PageLoaderI() = default;
PageLoaderI::PageLoaderI(const PageLoaderI&) = default;
PageLoaderI& PageLoaderI::operator=(const PageLoaderI&) = default;
PageLoaderI::~PageLoaderI() = default;

void PageLoaderI::requestPageData(const std::string& docId, const std::string& pageId, PageFunc func)
{
    waiting_[docId][pageId].push_back(std::move(func));
}

bool PageLoaderI::nothingPening() const { return waiting_.empty(); }

void PageLoaderI::done() {}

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
    auto doc = waiting_.find(docId);
    if (doc == waiting_.end())
        return {};
    auto page = doc->second.find(pageId);
    if (page == doc->second.end() || page->second.empty())
        return {};
    PageFunc func = std::move(page->second.front());
    page->second.pop_front();
    return func;
}

void PageLoaderI::afterExecutedFunc(const std::string& docId, const std::string& pageId)
{
    // Only the call that empties the page reports done: when the callback itself led to
    // a nested serve that already emptied it, done has been called there.
    auto doc = waiting_.find(docId);
    if (doc == waiting_.end())
        return;
    auto page = doc->second.find(pageId);
    if (page == doc->second.end() || !page->second.empty())
        return;
    doc->second.erase(page);
    if (doc->second.empty())
        waiting_.erase(doc);
    chkCallDone();
}

void PageLoaderI::chkCallDone()
{
    if (nothingPening())
        done();
}

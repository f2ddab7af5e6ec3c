#pragma once

#include "shared/foundation/SharedMemBuffer.h"

#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

// A source of page data, fetched asynchronously. The page copier calls requestPageData
// for each page it needs; a subclass records the request through this base, starts its
// fetch and, when the data arrives (an empty buffer when the fetch failed), calls
// callPgFunc, which hands the data to the oldest waiting callback of that page. After the
// last waiting request has been served, done() tells the subclass that every requested
// page has been handed on.
//
// The waiting requests are guarded by a lock: answers may come on another thread (a
// connection's I/O thread) while requests are still being made. A walk (openWalk ..
// closeWalk, as the page copier makes its requests) is ended by done() exactly once,
// after it closed and its last request was served, however early the answers come. The
// callbacks and done() run without the lock held.
class PageLoaderI {
public:
    using PageFunc = std::function<void(SharedMemBuffer)>;

    // Records the callback under the document and page; several requests for the same
    // page wait in the order they were made.
    virtual void requestPageData(const std::string& docId, const std::string& pageId, PageFunc func);
    // True when no request waits.
    virtual bool nothingPening() const;
    // Called when the last waiting request has been served; does nothing here.
    virtual void done();
    // Starts a walk of requests: until closeWalk, serving the last waiting request does
    // not call done().
    void openWalk();
    // Ends the walk: done() now when nothing waits, else after the last answer.
    void closeWalk();
    virtual ~PageLoaderI();

    // Decodes stored page data. Data that does not begin with "TEZ" is an uncompressed
    // page and comes back unchanged (the same shared bytes). Malformed data is logged
    // and gives an empty buffer; this never throws for bad data and never allocates more
    // than deflate can produce from the bytes given.
    static SharedMemBuffer unzipDbData(const SharedMemBuffer& data);

protected:
    PageLoaderI();
    PageLoaderI(const PageLoaderI&);
    PageLoaderI& operator=(const PageLoaderI&);

    // Serves the oldest waiting request of the page with the data. Data that nobody
    // waits for is logged and dropped.
    void callPgFunc(const std::string& docId, const std::string& pageId, SharedMemBuffer data);

    // The steps of callPgFunc. findFuncToExec takes out the oldest waiting callback of
    // the page (an empty function when none waits), so that a callback is served once
    // even when it leads to another callPgFunc of the same page; the page's entry stays
    // until afterExecutedFunc removes what is left empty and calls done() when nothing
    // waits; chkCallDone calls done() when nothing waits.
    PageFunc findFuncToExec(const std::string& docId, const std::string& pageId);
    void afterExecutedFunc(const std::string& docId, const std::string& pageId);
    void chkCallDone();

private:
    using PageRequests = std::map<std::string, std::deque<PageFunc>>;

    // With the lock held: whether nothing waits and done() is due now (at most once for
    // a walk).
    bool claimDoneLocked();

    mutable std::mutex mutex_;
    std::map<std::string, PageRequests> waiting_;
    bool walkOpen_ = false;
    bool walkSeen_ = false;    // a walk was opened: done() belongs to it
    bool walkEnded_ = false;   // done() of the walk was called
};

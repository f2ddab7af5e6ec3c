#pragma once

#include "outside/libVLMeta/procs/PageRenderProc.h"

#include <QEvent>

#include <memory>
#include <mutex>
#include <string>

class QObject;

// Loads the address page's picture over the page-data connection and tells the page
// window by a posted PageDataEvent (ready or failed), from the connection's thread. The
// window is told only while the loader still has it: the page lets go (letGo) before it
// drops the loader or goes, and letGo waits for a post under way, so a late reply never
// reaches a window that is gone.
class AddrPageLoader : public PageRenderProc {
public:
    // The private message of the page window: the page's data is there (ready) or not.
    class PageDataEvent : public QEvent {
    public:
        static constexpr int MESSAGE = 1097;
        static QEvent::Type eventType();
        PageDataEvent(const AddrPageLoader* loader, bool ready) : QEvent(eventType()), loader(loader), ready(ready) {}
        // Which loader posted it: a page that has let go of that loader ignores it.
        const AddrPageLoader* const loader;
        const bool ready;
    };

    static constexpr const char* LOAD_FAILED = "Page view failed to load page data. ";
    static constexpr const char* ENDED_FAILED = "RedrawWindow failed";

    AddrPageLoader(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job, QObject* window);
    ~AddrPageLoader() override;

    // Requests the page of the document and ends once it is answered.
    void load(const std::shared_ptr<CVLPage>& page, const std::string& docId);
    // Forgets the window (any thread); nothing is posted to it afterwards.
    void letGo();

    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

protected:
    bool renderPage(const PageRef& page) override;
    void done() override;

private:
    void post(bool ready);

    std::mutex windowMutex_;
    QObject* window_;
};

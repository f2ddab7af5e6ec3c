/*
 * Carries one page request to the connection and its outcome back to the window as a posted event.
 * A rendered page posts ready and a transit error posts failed; done turns a failed end state into
 * such an error.
 */
#include "preview/wizard/core/AddrPageLoader.h"

#include "outside/libVLMeta/model/CVLPage.h"
#include "shared/ipc/IpcLog.h"

#include <QCoreApplication>

QEvent::Type AddrPageLoader::PageDataEvent::eventType()
{
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

AddrPageLoader::AddrPageLoader(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job, QObject* window)
    : PageRenderProc(proxy, std::move(job)), window_(window)
{
}

AddrPageLoader::~AddrPageLoader() = default;

void AddrPageLoader::load(const std::shared_ptr<CVLPage>& page, const std::string& docId)
{
    page->requestData(*this, docId);
    endWhenIdle();
}

void AddrPageLoader::letGo()
{
    std::lock_guard<std::mutex> lock(windowMutex_);
    window_ = nullptr;
}

void AddrPageLoader::post(bool ready)
{
    // Held across the whole post, because letGo takes the same mutex: once letGo has returned, no
    // call here can still be using the old window pointer.
    std::lock_guard<std::mutex> lock(windowMutex_);
    if (window_)
        QCoreApplication::postEvent(window_, new PageDataEvent(this, ready));
}

bool AddrPageLoader::renderPage(const PageRef&)
{
    post(true);
    return true;
}

bool AddrPageLoader::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    Ipc::detail::logLine(LogPriority::Error, LOAD_FAILED, text);
    post(false);
    return PageRenderProc::errorInTransit(std::move(cmd), text);
}

void AddrPageLoader::done()
{
    if (renderState() >= FAILED)
        errorInTransit(nullptr, ENDED_FAILED);
}

/*
 * Drives the mailing status check from its start to the tray balloon. checkStatus() numbers a
 * check and starts InitCmdProc, which stores the alarm thresholds and calls requestPackInfos();
 * DBCmdProc then collects both lists and hands them to evaluatePacks(). Between these steps
 * control returns to the event loop, so a new check may start while an old one is waiting. The
 * check number tells endCheck() whether the connections still belong to the check that ends.
 */
#include "watch/CVLWatchApp.h"

#include "watch/CheckProcs.h"
#include "watch/WatchController.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLDB/UseInfo.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "shared/foundation/Log.h"

#include <QString>

#include <cstdio>

namespace {

// Requests receive the address of these strings, so they need static lifetime: a request may be
// handled long after requestPackInfos() has returned.
const std::string UPLOAD_FOLDER = "upload";
const std::string SUBMIT_FOLDER = "submit";

void logLine(LogPriority priority, const std::string& text)
{
    Log::Lock lock(priority);
    lock.logStreamLine() << text << std::endl;
}

// The longest format used here has 70 characters besides the number, and a 32-bit int adds at most
// 11, so 96 bytes hold the text. Anything longer would be cut, not overrun.
std::string formatCount(const char* format, int count)
{
    char text[96];
    std::snprintf(text, sizeof text, format, count);
    return text;
}

} // namespace

std::shared_ptr<CVLWatchApp> CVLWatchApp::create(std::string cfgId, Clock clock)
{
    return std::make_shared<CVLWatchApp>(std::move(cfgId), std::move(clock));
}

std::function<void(WatchController&)> CVLWatchApp::checkCallable(std::shared_ptr<CVLWatchApp> app)
{
    // The callable shares ownership of the app, which therefore lives at least as long as the
    // callable does.
    return [app = std::move(app)](WatchController& controller) { app->checkStatus(controller); };
}

// An empty clock is replaced here because calling an empty std::function throws.
CVLWatchApp::CVLWatchApp(std::string cfgId, Clock clock)
    : cfgId_(std::move(cfgId)), clock_(clock ? std::move(clock) : Clock([] { return Ipc::UseInfo::nowSeconds(); }))
{
}

void CVLWatchApp::checkStatus(WatchController& controller)
{
    // Set before anything can fail, since failCheck() reports through it.
    controller_ = &controller;
    const unsigned check = ++checkNo_;
    try {
        Proxies::inst().init(cfgId_, std::string());
        std::make_shared<InitCmdProc>(weak_from_this(), check)->start();
    } catch (const std::exception& e) {
        // A client file that cannot be read, or no way to reach the service at all.
        logLine(LogPriority::Warning, "Failed to get cfg for " + Proxies::inst().cfgId().str() + ". " + e.what());
        failCheck(EXIT_NO_CFG);
        // The failed start leaves no reply to wait for, so the check has to be ended here.
        endCheck(check);
    }
}

void CVLWatchApp::requestPackInfos()
{
    // Both requests share one processor, because it ends the check after two outcomes.
    auto proc = std::make_shared<DBCmdProc>(weak_from_this(), checkNo_);
    Ipc::SvcProxy& db = Proxies::inst().dbProxy();
    for (const std::string* folder : {&UPLOAD_FOLDER, &SUBMIT_FOLDER}) {
        Ipc::DB::GetPackInfos::ConstrArgs args;
        args.processor = proc;
        args.folder = folder;
        args.maxCount = 0;
        args.startTime = 0;
        args.minStatus = STATUS_NOT_SUBMITTED;
        args.maxStatus = STATUS_FIRST_UNREQUESTED;
        db.sendCmd(std::make_shared<Ipc::DB::GetPackInfos>(std::move(args)));
    }
}

void CVLWatchApp::evaluatePacks(const std::vector<Ipc::PackInfo>& packs)
{
    const std::string cfgId = Proxies::inst().cfgId().str();
    if (g_LogVerbose)
        logLine(LogPriority::Trace, "Evaluating " + std::to_string(packs.size()) + " mailings for " + cfgId);
    if (packs.empty()) {
        // Also takes away the icon an earlier check may have left.
        controller_->removeTrayIcon();
        return;
    }
    const PackCounts counts = countPacks(packs, cfgId, clock_(), thresholds_);
    if (!counts.any()) {
        controller_->removeTrayIcon();
        return;
    }
    logLine(LogPriority::Info, "Found " + std::to_string(counts.rejected) + " rejected uploads, " +
                                   std::to_string(counts.agedSubmitted) + " aged submitted and " +
                                   std::to_string(counts.agedLodged) + " aged lodged");
    controller_->showBalloon(
        QString::fromStdString(statusMessage(counts.rejected, counts.agedSubmitted, counts.agedLodged)));
}

// Puts the sentences in the order rejected, lodged, submitted, leaving out zero counts. For (2, 0,
// 1) the text names 2 rejected and 1 not posted and closes with "Call customer service for help.",
// as any rejection replaces the milder closing.
std::string CVLWatchApp::statusMessage(int rejected, int agedSubmitted, int agedLodged)
{
    std::string text;
    const char* closing = "Call customer service if problem persists.";
    if (rejected > 0) {
        text += formatCount("%d Mailing(s) have been rejected by server. ", rejected);
        closing = "Call customer service for help.";
    }
    if (agedLodged > 0)
        text += formatCount("%d Mailing(s) have an incomplete status and may not have been posted. ", agedLodged);
    if (agedSubmitted > 0)
        text += formatCount("%d Mailing(s) have an incomplete status and may not have been uploaded. ", agedSubmitted);
    return text + closing;
}

void CVLWatchApp::failCheck(int exitCode)
{
    if (controller_)
        controller_->setExitCode(exitCode);
}

void CVLWatchApp::endCheck(unsigned check)
{
    ++checksEnded_;
    // If check 1 ends while check 2 is running, it is counted, but the connections stay up for
    // check 2.
    if (check != checkNo_)
        return;
    Proxies& proxies = Proxies::inst();
    proxies.vlSvcProxy().disconnect(true);
    if (proxies.hasDBProxy())
        proxies.dbProxy().disconnect(true);
}

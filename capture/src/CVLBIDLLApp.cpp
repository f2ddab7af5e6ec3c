#include "capture/src/CVLBIDLLApp.h"

#include "capture/include/vl_capture_abi.h"
#include "capture/src/AbiText.h"
#include "capture/src/CVLSession.h"
#include "capture/src/CaptureLog.h"
#include "capture/src/GetCfgsProc.h"
#include "capture/src/InitProc.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "shared/foundation/Platform.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Lets the connection set go however the list call ends.
class ResetProxiesOnExit {
public:
    ResetProxiesOnExit() = default;
    ResetProxiesOnExit(const ResetProxiesOnExit&) = delete;
    ResetProxiesOnExit& operator=(const ResetProxiesOnExit&) = delete;
    ~ResetProxiesOnExit()
    {
        try {
            Proxies::inst().reset(false);
        } catch (...) {
        }
    }
};

} // namespace

CVLBIDLLApp::CVLBIDLLApp()
{
    Log::setLogName(LOG_NAME);
    // A log folder that cannot be made would otherwise end the printing application
    // or the spooler's host with it.
    Log::setFolderErrorsFatal(false);
    // Every user's printing processes load the library and append to its one log.
    Log::setSharedByAllUsers(true);
}

CVLBIDLLApp::~CVLBIDLLApp()
{
    session_.reset();
    initProc_.reset();
}

int CVLBIDLLApp::createDoc(const char16_t* docName, const char16_t* cfgId, char16_t* outPackId)
{
    if (!outPackId)
        throw std::invalid_argument("No buffer for the pack id");
    const std::u16string name = capture::readText(docName);
    const std::string requestedId = Platform::utf162utf8(capture::readText(cfgId));
    // A session still open belongs to a job that never finished: its mailing would stay
    // half made in "new", and the fresh start below takes its connections away.
    if (session_ && session_->isOpen())
        session_->abortPack();
    Proxies& proxies = Proxies::inst();
    proxies.init(std::string(), std::string());
    capture::logLine(LogPriority::Info, "CreateDoc called with \"" + Platform::utf162utf8(name) + "\", cfg id:\"" +
                                            requestedId + "\"");

    initProc_ = std::make_shared<InitProc>();
    if (!initProc_->fetch(requestedId))
        return 0;

    session_ = std::make_shared<CVLSession>(name);
    session_->startPack(*initProc_);

    const std::u16string prefix = initProc_->usedCommonRoot() ? u"_" : u"";
    if (!capture::writePackId(outPackId, VL_PACKID_BUF_UNITS, prefix, session_->packId())) {
        capture::logLine(LogPriority::Error, "Pack id " + session_->packIdUtf8() + " does not fit into " +
                                                 std::to_string(VL_PACKID_BUF_UNITS) + " characters");
        session_->abortPack();
        return 0;
    }
    return initProc_->matched() ? 1 : 2;
}

int CVLBIDLLApp::addPage(const void* emf, std::uint32_t size)
{
    if (!session_)
        return 0;
    if (!emf && size != 0) {
        session_->abortPack();
        throw std::invalid_argument("No page data");
    }
    return session_->addPage(emf, size) ? 1 : 0;
}

int CVLBIDLLApp::closeDoc(int pageCount, const std::uint32_t* sharedPages)
{
    if (!session_)
        return 0;
    const int result = session_->finishPack(pageCount, sharedPages);
    releaseSession();
    return result;
}

int CVLBIDLLApp::abortDoc()
{
    if (session_)
        session_->abortPack();
    releaseSession();
    return 1;
}

std::unique_ptr<char16_t[]> CVLBIDLLApp::getCfgs()
{
    Proxies& proxies = Proxies::inst();
    const ResetProxiesOnExit resetAtEnd;
    proxies.init(std::string(), std::string());
    std::vector<std::string> ids;
    if (proxies.overridenCfgId()) {
        ids.push_back(proxies.cfgId().str());
    } else {
        const auto proc = std::make_shared<GetCfgsProc>();
        if (!proc->run())
            return nullptr;
        for (const Cfg::Id& id : proc->ids())
            ids.push_back(id.str());
    }
    return capture::makeIdList(ids);
}

void CVLBIDLLApp::releaseSession()
{
    session_.reset();
    initProc_.reset();
    Proxies::inst().reset(false);
}

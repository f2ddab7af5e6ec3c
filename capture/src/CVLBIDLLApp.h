#pragma once

#include <cstdint>
#include <memory>

class CVLSession;
class InitProc;

// The capture library's one application object: the last configuration fetch and the
// current capture session, at most one per process. The exports call it from one
// thread at a time; it takes no lock of its own. Its operations throw on failure; the
// exports turn that into their failure result.
class CVLBIDLLApp {
public:
    // The log name of the printing process, set at load.
    static constexpr const char* LOG_NAME = "LettroveCapture";

    // Names the process log and keeps a missing log folder from ending the host.
    CVLBIDLLApp();
    // Drops the session, then the fetch.
    ~CVLBIDLLApp();
    CVLBIDLLApp(const CVLBIDLLApp&) = delete;
    CVLBIDLLApp& operator=(const CVLBIDLLApp&) = delete;

    // The export results; see vl_capture_abi.h.
    int createDoc(const char16_t* docName, const char16_t* cfgId, char16_t* outPackId);
    int addPage(const void* emf, std::uint32_t size);
    int closeDoc(int pageCount, const std::uint32_t* sharedPages);
    int abortDoc();
    std::unique_ptr<char16_t[]> getCfgs();

    // Drops the session and the fetch (commands in flight keep what they use alive)
    // and lets the connections go.
    void releaseSession();

private:
    std::shared_ptr<InitProc> initProc_;
    std::shared_ptr<CVLSession> session_;
};

// The six functions the printing side binds; nothing else of the library is visible
// (see exports.map). None lets an exception out or ends the process.
#include "capture/include/vl_capture_abi.h"
#include "capture/src/CVLBIDLLApp.h"
#include "capture/src/CaptureLog.h"

#include <cstdint>
#include <exception>
#include <string>
#include <type_traits>

#include "platform/exports/ExportGuard.h"

#define VL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// Built at load, destroyed at unload.
CVLBIDLLApp theApp;

void logFailure(const char* op, const char* text) noexcept
{
    try {
        capture::logLine(LogPriority::Error, std::string("VLBIDLL: ") + op + " failed. " + text);
    } catch (...) {
    }
}

template <class Result, class Body>
Result guarded(const char* op, Result failed, Body&& body) noexcept
{
    return platform::guardedExport(failed, body, [op](const std::exception* e) {
        logFailure(op, e ? e->what() : "unknown exception");
    });
}

} // namespace

VL_EXPORT int VL_CreateDocV6(const char16_t* docName, const char16_t* cfgId, char16_t* outPackId)
{
    return guarded("CreateDoc", 0, [&] { return theApp.createDoc(docName, cfgId, outPackId); });
}

VL_EXPORT int VL_AddPage(char16_t* /*packIdBuf*/, const void* emf, unsigned size)
{
    return guarded("AddPage", 0, [&] { return theApp.addPage(emf, static_cast<std::uint32_t>(size)); });
}

VL_EXPORT int VL_CloseDoc(char16_t* /*packIdBuf*/, int pageCount, const unsigned* sharedPages)
{
    static_assert(sizeof(unsigned) == sizeof(std::uint32_t));
    return guarded("CloseDoc", 0, [&] {
        return theApp.closeDoc(pageCount, reinterpret_cast<const std::uint32_t*>(sharedPages));
    });
}

VL_EXPORT int VL_AbortDoc(void)
{
    return guarded("AbortDoc", 0, [&] { return theApp.abortDoc(); });
}

VL_EXPORT char16_t* VL_GetCfgs(void)
{
    return guarded("GetCfgs", static_cast<char16_t*>(nullptr), [&] { return theApp.getCfgs().release(); });
}

VL_EXPORT void VL_ReleaseCfgs(char16_t* list)
{
    delete[] list;
}

// The exports' types are the header's, so the printing side binds what is built here.
static_assert(std::is_same_v<decltype(&VL_CreateDocV6), VL_CreateDocV6_fn>);
static_assert(std::is_same_v<decltype(&VL_AddPage), VL_AddPage_fn>);
static_assert(std::is_same_v<decltype(&VL_CloseDoc), VL_CloseDoc_fn>);
static_assert(std::is_same_v<decltype(&VL_AbortDoc), VL_AbortDoc_fn>);
static_assert(std::is_same_v<decltype(&VL_GetCfgs), VL_GetCfgs_fn>);
static_assert(std::is_same_v<decltype(&VL_ReleaseCfgs), VL_ReleaseCfgs_fn>);

#pragma once

#include "capture/include/vl_capture_abi.h"

#include <string>

namespace capturetest {

// The capture library loaded the way the printing side loads it: from its folder
// (VL_LIB_DIR) under its default file name, each function bound by its ordinal through
// the ABI header's table. Unloaded at destruction.
class CaptureLib {
public:
    CaptureLib();
    ~CaptureLib();
    CaptureLib(const CaptureLib&) = delete;
    CaptureLib& operator=(const CaptureLib&) = delete;

    static std::string path();
    // A symbol of the library by name; null when it is not visible.
    void* symbol(const char* name) const;

    VL_CreateDocV6_fn createDoc = nullptr;
    VL_AddPage_fn addPage = nullptr;
    VL_CloseDoc_fn closeDoc = nullptr;
    VL_AbortDoc_fn abortDoc = nullptr;
    VL_GetCfgs_fn getCfgs = nullptr;
    VL_ReleaseCfgs_fn releaseCfgs = nullptr;

private:
    void* handle_ = nullptr;
};

} // namespace capturetest

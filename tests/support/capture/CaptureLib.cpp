/*
 * Loads the capture library and binds one typed function pointer per ordinal, so construction
 * either sets them all or throws. The pointers, and whatever symbol() returns, must not be used
 * after the destructor has closed the handle.
 */
#include "tests/support/capture/CaptureLib.h"

#include <dlfcn.h>

#include <stdexcept>

namespace capturetest {
namespace {

// The cast cannot check a signature: each ordinal must be paired with a field of its own function
// type.
template <class Fn>
void bind(void* handle, int ordinal, Fn& fn)
{
    const char* name = vl_capture_name_of(ordinal);
    void* address = name ? ::dlsym(handle, name) : nullptr;
    if (!address)
        throw std::runtime_error("the capture library has no function for ordinal " + std::to_string(ordinal));
    fn = reinterpret_cast<Fn>(address);
}

} // namespace

std::string CaptureLib::path() { return std::string(VL_LIB_DIR) + "/" + VL_CAPTURE_DEFAULT_FILE_NAME; }

CaptureLib::CaptureLib() : handle_(::dlopen(path().c_str(), RTLD_NOW | RTLD_LOCAL))
{
    if (!handle_)
        throw std::runtime_error(std::string("cannot load the capture library: ") + ::dlerror());
    // A constructor that throws gets no destructor call, so the handle has to be closed here.
    try {
        bind(handle_, VL_ORDINAL_CREATE_DOC_V6, createDoc);
        bind(handle_, VL_ORDINAL_ADD_PAGE, addPage);
        bind(handle_, VL_ORDINAL_CLOSE_DOC, closeDoc);
        bind(handle_, VL_ORDINAL_ABORT_DOC, abortDoc);
        bind(handle_, VL_ORDINAL_GET_CFGS, getCfgs);
        bind(handle_, VL_ORDINAL_RELEASE_CFGS, releaseCfgs);
    } catch (...) {
        ::dlclose(handle_);
        throw;
    }
}

CaptureLib::~CaptureLib() { ::dlclose(handle_); }

void* CaptureLib::symbol(const char* name) const { return ::dlsym(handle_, name); }

} // namespace capturetest

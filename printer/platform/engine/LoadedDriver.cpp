/*
 * Loads a driver module, keeps its function table and runs one device through it. A session
 * enables the PDEV, completes it and enables the surface, in that order, and document and page
 * calls then pass that surface to the driver. Since a session keeps a reference to its driver, the
 * driver must outlive it.
 */
#include "printer/platform/engine/LoadedDriver.h"

#include "printer/platform/engine/EngineState.h"

#include <dlfcn.h>

#include <atomic>
#include <stdexcept>

namespace gdi {

LoadedDriver::LoadedDriver(const std::string& path)
{
    // RTLD_NOW makes unresolved symbols fail here rather than at a later call; RTLD_LOCAL keeps
    // the module's symbols from serving later loaded ones.
    module_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module_)
        throw std::runtime_error(std::string("cannot load the driver: ") + dlerror());
    enable_ = reinterpret_cast<PFN_DrvEnableDriver>(dlsym(module_, "DrvEnableDriver"));
    query_ = reinterpret_cast<PFN_DrvQueryDriverInfo>(dlsym(module_, "DrvQueryDriverInfo"));
    if (!enable_ || !enable_(DDI_DRIVER_VERSION_NT5, sizeof data_, &data_)) {
        // A constructor that throws gets no destructor call, so the module is released here.
        dlclose(module_);
        throw std::runtime_error("the driver refused to be enabled");
    }
}

LoadedDriver::~LoadedDriver()
{
    // The disable function lives in the module and has to run before it is unloaded.
    if (auto disable = fn<PFN_DrvDisableDriver>(INDEX_DrvDisableDriver))
        disable();
    dlclose(module_);
}

PFN LoadedDriver::function(ULONG index) const
{
    for (ULONG i = 0; i < data_.c; ++i)
        if (data_.pdrvfn[i].iFunc == index)
            return data_.pdrvfn[i].pfn;
    return nullptr;
}

DeviceSession::DeviceSession(const LoadedDriver& driver, std::optional<std::string> deviceMode, void* printer)
    : driver_(driver), deviceMode_(std::move(deviceMode))
{
    // Shared by all sessions, so each gets its own device handle, even across threads.
    static std::atomic<HDEV> nextDevice{0x1000};
    device_ = nextDevice++;
    std::u16string deviceName = u"VellomarVR";
    pdev_ = driver.fn<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(
        deviceMode_ ? reinterpret_cast<DEVMODEW*>(deviceMode_->data()) : nullptr, nullptr, 0, nullptr,
        sizeof gdiInfo_, reinterpret_cast<ULONG*>(&gdiInfo_), sizeof devInfo_, &devInfo_, device_, deviceName.data(),
        printer);
    if (!pdev_)
        throw std::runtime_error("DrvEnablePDEV refused the device");
    driver.fn<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(pdev_, device_);
    hsurf_ = driver.fn<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(pdev_);
    if (!hsurf_) {
        // The PDEV already exists, and the destructor will not run after the throw.
        close();
        throw std::runtime_error("DrvEnableSurface gave no surface");
    }
}

DeviceSession::~DeviceSession() { close(); }

// The surface goes before the PDEV it belongs to. Clearing both handles lets the destructor follow
// an explicit close() without disabling anything twice.
void DeviceSession::close()
{
    if (hsurf_)
        driver_.fn<PFN_DrvDisableSurface>(INDEX_DrvDisableSurface)(pdev_);
    if (pdev_)
        driver_.fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(pdev_);
    hsurf_ = 0;
    pdev_ = nullptr;
}

HSURF DeviceSession::enableSurfaceAgain()
{
    hsurf_ = driver_.fn<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface)(pdev_);
    return hsurf_;
}

// Looked up afresh on each call, so a deleted surface gives null instead of a stale pointer.
SURFOBJ* DeviceSession::surface() const
{
    auto record = gdi::surface(hsurf_);
    return record ? record->surface : nullptr;
}

bool DeviceSession::startDoc(const std::u16string* name, ULONG jobId)
{
    // The driver gets a writable copy that lasts only for this call; a missing name goes out as
    // null, not as an empty string.
    std::u16string copy = name ? *name : std::u16string();
    return driver_.fn<PFN_DrvStartDoc>(INDEX_DrvStartDoc)(surface(), name ? copy.data() : nullptr, jobId);
}

bool DeviceSession::endDoc(FLONG flags) { return driver_.fn<PFN_DrvEndDoc>(INDEX_DrvEndDoc)(surface(), flags); }
bool DeviceSession::startPage() { return driver_.fn<PFN_DrvStartPage>(INDEX_DrvStartPage)(surface()); }
bool DeviceSession::sendPage() { return driver_.fn<PFN_DrvSendPage>(INDEX_DrvSendPage)(surface()); }

} // namespace gdi

#pragma once

// A printer graphics driver loaded as an engine loads one: the module, its enable data with
// the function table by index, and one device with its surface, driven through the table.

#include "printer/platform/ddi.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace gdi {

class LoadedDriver {
public:
    // Loads the module and calls DrvEnableDriver with a current engine version. Throws
    // std::runtime_error when the module cannot be loaded or refuses.
    explicit LoadedDriver(const std::string& path);
    LoadedDriver(const LoadedDriver&) = delete;
    LoadedDriver& operator=(const LoadedDriver&) = delete;
    ~LoadedDriver();

    PFN_DrvEnableDriver enableDriver() const { return enable_; }
    PFN_DrvQueryDriverInfo queryDriverInfo() const { return query_; }
    const DRVENABLEDATA& enableData() const { return data_; }
    // The table's function of an index; null when the driver has none.
    PFN function(ULONG index) const;
    template <class F>
    F fn(ULONG index) const
    {
        return reinterpret_cast<F>(function(index));
    }

private:
    void* module_ = nullptr;
    PFN_DrvEnableDriver enable_ = nullptr;
    PFN_DrvQueryDriverInfo query_ = nullptr;
    DRVENABLEDATA data_{};
};

// One device of a loaded driver: PDEV, completed, with its surface.
class DeviceSession {
public:
    // deviceMode: the public device mode bytes, or nothing; printer: the printer handle the
    // driver gets. Throws std::runtime_error when the PDEV or the surface is refused.
    DeviceSession(const LoadedDriver& driver, std::optional<std::string> deviceMode, void* printer);
    DeviceSession(const DeviceSession&) = delete;
    DeviceSession& operator=(const DeviceSession&) = delete;
    ~DeviceSession();

    DHPDEV pdev() const { return pdev_; }
    HDEV device() const { return device_; }
    HSURF surfaceHandle() const { return hsurf_; }
    // The device surface as the engine passes it to drawing calls.
    SURFOBJ* surface() const;
    const GDIINFO& gdiInfo() const { return gdiInfo_; }
    const DEVINFO& devInfo() const { return devInfo_; }

    bool startDoc(const std::u16string* name, ULONG jobId);
    bool endDoc(FLONG flags = 0);
    bool startPage();
    bool sendPage();

    // DrvEnableSurface again (after DrvResetPDEV moved a drawing context here).
    HSURF enableSurfaceAgain();
    // Ends surface and PDEV now (the destructor does it otherwise).
    void close();

private:
    const LoadedDriver& driver_;
    std::optional<std::string> deviceMode_;
    GDIINFO gdiInfo_{};
    DEVINFO devInfo_{};
    HDEV device_ = 0;
    DHPDEV pdev_ = nullptr;
    HSURF hsurf_ = 0;
};

} // namespace gdi

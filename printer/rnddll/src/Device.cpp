/*
 * Builds and tears down the device record and its drawing context, and checks the handles that the
 * engine passes back. Constructors enter each object in a process-wide live set and destructors
 * take it out, so the verify functions can look a pointer up before they read its memory. The
 * context, its engine surface and its page sender are each made at first request.
 */
#include "Device.h"

#include "LiveSet.h"

#include "printer/common/PrinterLog.h"
#include "printer/platform/DeviceMode.h"

namespace rnd {

using vlprn::printerLog;
using vlprn::printerTrace;

namespace {

LiveSet<Pdev>& livePdevs()
{
    static LiveSet<Pdev> set;
    return set;
}

LiveSet<SurfaceInfo>& liveContexts()
{
    static LiveSet<SurfaceInfo> set;
    return set;
}


} // namespace

SurfaceInfo::SurfaceInfo(Pdev& pdev) : pdev_(&pdev) { liveContexts().add(this); }

SurfaceInfo::~SurfaceInfo()
{
    // Leaving the live set comes first, so the context no longer verifies while its surface is
    // being deleted.
    liveContexts().remove(this);
    signature_ = 0;
    releaseHSURF();
}

HSURF SurfaceInfo::getHSURF()
{
    if (!hsurf_) {
        // `this` comes back as dhsurf in the surface objects that getVerifySurf checks. gdiInfo
        // must be filled by now, as it gives the size. A result of 0 is not remembered, so the
        // next call tries again.
        hsurf_ = EngCreateDeviceSurface(this, pdev_->gdiInfo.szlPhysSize, BMF_24BPP);
        printerTrace(u"SurfaceInfo::getHSURF created(%p)", reinterpret_cast<const void*>(std::uintptr_t{hsurf_}));
    }
    return hsurf_;
}

void SurfaceInfo::releaseHSURF()
{
    if (!hsurf_)
        return;
    printerTrace(u"SurfaceInfo::releaseHSURF(%p)", reinterpret_cast<const void*>(std::uintptr_t{hsurf_}));
    EngDeleteSurface(hsurf_);
    hsurf_ = 0;
}

DataSender& SurfaceInfo::sender()
{
    // The printer handle is read from the Pdev once, here, so it has to be set before the first
    // call.
    if (!sender_)
        sender_ = std::make_unique<DataSender>(pdev_->printer, &pdev_->deviceMode);
    return *sender_;
}

void SurfaceInfo::pageEnd()
{
    brusher_.pageEnd();
    paths_.pageEnd();
    blitter_.pageEnd();
    fonts_.pageEnd();
    texter_.pageEnd();
    shared_.pageEnd();
}

Pdev::Pdev()
{
    deviceMode.assign(prn::DeviceModeLayout::PUBLIC_SIZE, '\0');
    livePdevs().add(this);
}

Pdev::~Pdev()
{
    livePdevs().remove(this);
    signature = 0;
    // The context points back to this Pdev, so it is destroyed while all the members are still
    // alive.
    context.reset();
    if (palette)
        EngDeletePalette(palette);
}

SurfaceInfo& Pdev::surfaceInfo()
{
    if (!context)
        context = std::make_unique<SurfaceInfo>(*this);
    return *context;
}

Pdev* getVerifyDevice(DHPDEV handle)
{
    // The order matters: the handle is compared with the live pointers first, and only a known one
    // is dereferenced for its signature.
    if (!handle || !livePdevs().contains(handle) || static_cast<Pdev*>(handle)->signature != Pdev::SIGNATURE) {
        printerLog(u"getVerifyDevice - value check falure");
        return nullptr;
    }
    return static_cast<Pdev*>(handle);
}

SurfaceInfo* getVerifySurf(SURFOBJ* destination, CLIPOBJ* clip, const RECTL* bounds, SURFOBJ* source, bool applyClip)
{
    if (!destination) {
        printerLog(u"getVerifySurf - NULL source surface");
        return nullptr;
    }
    if (destination->iType != STYPE_DEVICE) {
        printerLog(u"getVerifySurf - invalid destination surface type(%d)", static_cast<int>(destination->iType));
        return nullptr;
    }
    if (!destination->dhsurf) {
        printerLog(u"getVerifySurf - invalid surface (NULL dhpdev).");
        return nullptr;
    }
    auto* context = static_cast<SurfaceInfo*>(destination->dhsurf);
    // As with devices, the lookup precedes any read through the pointer. The last test rejects a
    // surface object whose handle is not the context's current engine surface.
    if (!liveContexts().contains(context) || !context->valid() || context->hsurf() != destination->hsurf) {
        printerLog(u"getVerifySurf - check value(s) failure!");
        return nullptr;
    }
    if (source && source->iType != STYPE_BITMAP) {
        printerLog(u"getVerifySurf - invalid source surface type(%d)", static_cast<int>(source->iType));
        return nullptr;
    }
    // The clip is applied last, so a call that fails a check leaves the clip state untouched. A
    // refused clip also yields null.
    if (applyClip && !context->shared().setClipObj(clip, bounds, context->paths()))
        return nullptr;
    return context;
}

} // namespace rnd

// The driver's entry points: DrvEnableDriver hands the engine the table of the hooked
// functions, which are reached only through it. No exception leaves an entry point: each one
// logs it and answers with its failure value and a last error.
#include "DeviceCaps.h"
#include "Device.h"
#include "DevicePaper.h"
#include "RasterOps.h"

#include "printer/common/PrinterLog.h"
#include "printer/common/PrinterSettings.h"
#include "platform/exports/ExportGuard.h"
#include "printer/platform/DeviceMode.h"
#include "printer/platform/WideText.h"

#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <stdexcept>

namespace {

using namespace rnd;
using vlprn::printerLog;
using vlprn::printerTrace;

constexpr ULONG ERROR_NOT_READY = 21, ERROR_PRINT_CANCELLED = 63, ERROR_INVALID_PARAMETER = 87,
                ERROR_INSUFFICIENT_BUFFER = 122, ERROR_BAD_DRIVER_LEVEL = 119, ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr ULONG ENABLE_DATA_SIZE = 12;
// Each flag makes the engine call the matching Drv function for the surface, so a flag added here
// needs its entry in functionTable.
constexpr FLONG SURFACE_HOOKS = HOOK_BITBLT | HOOK_STRETCHBLT | HOOK_TEXTOUT | HOOK_STROKEPATH | HOOK_FILLPATH |
                                HOOK_STROKEANDFILLPATH | HOOK_LINETO | HOOK_COPYBITS | HOOK_STRETCHBLTROP;
// Pins the set of hooks: adding or dropping a flag stops the build until this number is changed
// too.
static_assert(SURFACE_HOOKS == 0x25EB);

// Runs the body of an entry point and turns an exception into `failure`. A body that refuses by
// returning normally bypasses the handler, so it has to log and set a last error itself where it
// wants them.
template <class Result, class Body>
Result guarded(const char16_t* call, Result failure, Body body) noexcept
{
    return platform::guardedExport(failure, body, [call](const std::exception* e) {
        // `e` is null for something thrown that is not a std::exception; the cast of a null
        // pointer gives null, so this and the test below stay valid.
        const bool outOfMemory = dynamic_cast<const std::bad_alloc*>(e) != nullptr;
        if (!e)
            printerLog(u"%s failed. unknown exception", call);
        else if (outOfMemory)
            printerLog(u"%s failed: out of memory", call);
        else
            printerLog(u"%s failed: %s", call, prn::toUtf16(e->what()));
        // A size past what a string or vector can hold is a want of memory as well.
        EngSetLastError(outOfMemory || dynamic_cast<const std::length_error*>(e) ? ERROR_NOT_ENOUGH_MEMORY
                                                                                : ERROR_INVALID_PARAMETER);
    });
}

// These two give the %p arguments of the log calls one pointer type; handle() is for the handles
// that are plain integers.
const void* ptr(const void* p) { return p; }
const void* handle(std::uintptr_t h) { return reinterpret_cast<const void*>(h); }

// ---- device and surface ----

DHPDEV DrvEnablePDEV(DEVMODEW* pdm, char16_t*, ULONG cPat, HSURF* phsurfPatterns, ULONG cjCaps, ULONG* pdevcaps,
                     ULONG cjDevInfo, DEVINFO* pdi, HDEV, char16_t*, HANDLE hDriver)
{
    // Checks the arguments in stages, fills the engine's two structures and creates the Pdev last.
    // The device mode is optional: without one, `fields` is empty and the printer's paper is used.
    return guarded(u"DrvEnablePDEV", DHPDEV{}, [&]() -> DHPDEV {
        std::optional<std::string> deviceMode;
        if (pdm) {
            const auto* bytes = reinterpret_cast<const unsigned char*>(pdm);
            constexpr std::size_t SIZE_AT = prn::DeviceModeLayout::SIZE_OFFSET;
            // The structure's own size, read as a little-endian 16-bit value: the bytes 0xDC, 0x00
            // give 220.
            const std::size_t size = bytes[SIZE_AT] | bytes[SIZE_AT + 1] << 8;
            deviceMode.emplace(prn::DeviceModeLayout::PUBLIC_SIZE, '\0');
            // Copies no more than the device mode says it has. A shorter one leaves the later
            // fields 0, and anything past the public part is dropped.
            std::memcpy(deviceMode->data(), bytes, std::min<std::size_t>(size, prn::DeviceModeLayout::PUBLIC_SIZE));
            if (DeviceModeFields::of(*deviceMode).driverVersion != DEVMODE_DRIVER_VERSION) {
                printerLog(u"DrvEnablePDEV wrong input args 0");
                return nullptr;
            }
        }
        if (cjCaps < sizeof(GDIINFO) || !pdevcaps) {
            printerLog(u"DrvEnablePDEV wrong input args 1");
            return nullptr;
        }
        auto* printer = static_cast<prn::PrinterHandle*>(hDriver);
        // With no printer handle this keeps its default value and still goes to devicePaper as the
        // printer's paper.
        vlprn::PaperSize printerPaper;
        if (printer) {
            vlprn::PrnHandleOrName holder(&printer->printer());
            printerPaper = vlprn::PrinterSettings::paperSize(holder);
        }
        const auto fields = deviceMode ? std::optional(DeviceModeFields::of(*deviceMode)) : std::nullopt;
        // devicePaper logs a refused side itself, so the return below adds no message.
        const auto paper = devicePaper(fields, printerPaper);
        if (!paper)
            return nullptr;
        const GDIINFO gdiInfo = makeGdiInfo(fields, *paper);
        // The size test above guarantees the room. The capabilities are written before the DEVINFO
        // arguments are tested, so a later failure leaves them filled in.
        std::memcpy(pdevcaps, &gdiInfo, sizeof gdiInfo);

        if (cjDevInfo < sizeof(DEVINFO) || !pdi) {
            printerLog(u"DrvEnablePDEV wrong input args 2");
            return nullptr;
        }
        // Filled in a local first, so the engine's structure is written only when fillDevInfo
        // succeeds.
        DEVINFO devInfo;
        if (!fillDevInfo(devInfo))
            return nullptr;
        std::memcpy(pdi, &devInfo, sizeof devInfo);

        // A null array is allowed and skips the loop; otherwise each of the cPat hatch patterns
        // gets 0, meaning no surface from the driver.
        for (ULONG i = 0; phsurfPatterns && i < cPat; ++i)
            phsurfPatterns[i] = 0;

        auto pdev = std::make_unique<Pdev>();
        pdev->gdiInfo = gdiInfo;
        if (deviceMode)
            pdev->deviceMode = *deviceMode;
        pdev->palette = devInfo.hpalDefault;
        pdev->printer = printer;
        // Ownership passes to the engine, which hands the pointer back to the other calls as
        // DHPDEV; DrvDisablePDEV deletes it. Its `device` is filled in later by DrvCompletePDEV.
        return pdev.release();
    });
}

// Stores the engine's own handle of the device. DrvEnableSurface passes it to EngAssociateSurface,
// so this has to come before it.
void DrvCompletePDEV(DHPDEV dhpdev, HDEV hdev)
{
    guarded(u"DrvCompletePDEV", 0, [&] {
        printerTrace(u"CompletePDEV, dh:%p, hdev = %p", ptr(dhpdev), handle(hdev));
        if (Pdev* pdev = getVerifyDevice(dhpdev))
            pdev->device = hdev;
        else
            printerLog(u"DrvCompletePDEV wrong input arg!");
        return 0;
    });
}

// Carries the surface context from the old device to the new one, so that its state outlives a
// change of device mode. An old device without a context still counts as success.
BOOL DrvResetPDEV(DHPDEV dhpdevOld, DHPDEV dhpdevNew)
{
    return guarded(u"DrvResetPDEV", BOOL{0}, [&]() -> BOOL {
        printerTrace(u"DrvResetPDEV dhOld:%p dhNew:%p", ptr(dhpdevOld), ptr(dhpdevNew));
        Pdev* oldPdev = getVerifyDevice(dhpdevOld);
        Pdev* newPdev = getVerifyDevice(dhpdevNew);
        if (!oldPdev || !newPdev) {
            printerLog(u"DrvResetPDEV wrong input args!");
            return 0;
        }
        newPdev->context = std::move(oldPdev->context);
        if (newPdev->context) {
            // The surface handle is given up first, since it was made for the old device; moveTo
            // then ties the context to the new one. DrvEnableSurface obtains a handle again
            // through getHSURF.
            newPdev->context->releaseHSURF();
            newPdev->context->moveTo(*newPdev);
        }
        return 1;
    });
}

// Ends the ownership that DrvEnablePDEV gave away; a pointer that getVerifyDevice turns down is
// not deleted.
void DrvDisablePDEV(DHPDEV dhpdev)
{
    guarded(u"DrvDisablePDEV", 0, [&] {
        printerTrace(u"DrvDisablePDEV dhpdev:%p", ptr(dhpdev));
        if (Pdev* pdev = getVerifyDevice(dhpdev))
            delete pdev;
        return 0;
    });
}

HSURF DrvEnableSurface(DHPDEV dhpdev)
{
    return guarded(u"DrvEnableSurface", HSURF{0}, [&]() -> HSURF {
        printerTrace(u"DrvEnableSurface ENTRY");
        Pdev* pdev = getVerifyDevice(dhpdev);
        if (!pdev) {
            printerLog(u"DrvEnableSurface wrong input arg!");
            return 0;
        }
        // A handle of 0 skips the association and is returned as the failure value.
        const HSURF hsurf = pdev->surfaceInfo().getHSURF();
        // Ties the surface to the engine's device and names the calls it wants to receive;
        // pdev->device comes from DrvCompletePDEV.
        if (hsurf && EngAssociateSurface(hsurf, pdev->device, SURFACE_HOOKS))
            printerTrace(u"DrvEnableSurface hsurf:%p, hdpdev:%p", handle(hsurf), ptr(dhpdev));
        else
            printerTrace(u"DrvEnableSurface FALURE! hsurf:%p, hdpdev:%p", handle(hsurf), ptr(dhpdev));
        return hsurf;
    });
}

// Drops the surface context and all it holds, while the Pdev itself stays until DrvDisablePDEV.
void DrvDisableSurface(DHPDEV dhpdev)
{
    guarded(u"DrvDisableSurface", 0, [&] {
        printerTrace(u"DrvDisableSurface dhpdev:%p", ptr(dhpdev));
        if (Pdev* pdev = getVerifyDevice(dhpdev))
            pdev->context.reset();
        return 0;
    });
}

void DrvDisableDriver()
{
    printerTrace(u"DrvDisableDriver");
}

// ---- documents and pages ----

// The events carry no clip; they check the surface only.
SurfaceInfo* eventSurface(SURFOBJ* pso) { return getVerifySurf(pso, nullptr, nullptr, nullptr, false); }

BOOL DrvStartDoc(SURFOBJ* pso, char16_t* pwszDocName, ULONG dwJobId)
{
    return guarded(u"DrvStartDoc", BOOL{0}, [&]() -> BOOL {
        printerTrace(u"DrvStartDoc pso:%p, pwDocName:%s, JobId:%u", ptr(pso), static_cast<const char16_t*>(pwszDocName),
                     dwJobId);
        SurfaceInfo* context = eventSurface(pso);
        if (!context) {
            printerLog(u"DrvStartDoc - invalid surface type(s)");
            return 0;
        }
        // Reported as success without starting the sender, so that a device reset does not begin a
        // second document.
        if (!pwszDocName || dwJobId == 0) {
            printerTrace(u"DrvStartDoc - NULL doc name or JobId. assumed to be reset DC");
            return 1;
        }
        // The name is copied into a string of its own before it goes to the sender; a sender that
        // cannot start is reported as ERROR_NOT_READY.
        if (!context->sender().init(std::u16string(pwszDocName), dwJobId)) {
            EngSetLastError(ERROR_NOT_READY);
            return 0;
        }
        return 1;
    });
}

// Ends the fonts' document state first, then closes the sender, whose result becomes the answer.
BOOL DrvEndDoc(SURFOBJ* pso, FLONG fl)
{
    return guarded(u"DrvEndDoc", BOOL{0}, [&]() -> BOOL {
        printerTrace(u"DrvEndDoc pso:%p, Flags:%p", ptr(pso), handle(fl));
        SurfaceInfo* context = eventSurface(pso);
        if (!context) {
            printerLog(u"DrvEndDoc - invalid surface type(s)");
            EngSetLastError(ERROR_PRINT_CANCELLED);
            return 0;
        }
        context->fonts().documentEnd();
        // ED_ABORTDOC in the flags turns into finalize(false); flags of 0 give finalize(true).
        return context->sender().finalize(!(fl & ED_ABORTDOC)) ? 1 : 0;
    });
}

BOOL DrvStartPage(SURFOBJ* pso)
{
    return guarded(u"DrvStartPage", BOOL{0}, [&]() -> BOOL {
        printerTrace(u"DrvStartPage pso:%p", ptr(pso));
        SurfaceInfo* context = eventSurface(pso);
        if (!context) {
            printerLog(u"DrvStartPage - invalid surface type(s)");
            return 0;
        }
        // Needed for each page: resetPage cleared the header after the previous one, sizes
        // included.
        context->dc().setPageSizes(context->pdev().gdiInfo);
        return 1;
    });
}

BOOL DrvSendPage(SURFOBJ* pso)
{
    return guarded(u"DrvSendPage", BOOL{0}, [&]() -> BOOL {
        printerTrace(u"DrvSendPage pso:%p", ptr(pso));
        SurfaceInfo* context = eventSurface(pso);
        if (!context) {
            printerLog(u"DrvSendPage - invalid surface type(s)");
            return 0;
        }
        // The order matters: pageEnd runs while the page is still open, and endPage then appends
        // the closing record and returns a view of the page buffer.
        context->pageEnd();
        const bool sent = context->sender().sendPage(context->dc().endPage());
        // Comes after sendPage because the bytes sent lie in this buffer. It runs for a failed
        // send too, so the next page does not start behind the records of this one.
        context->dc().resetPage();
        return sent ? 1 : 0;
    });
}

// No escape is supported, and 0 says so for each code, including a query for support. The first
// input value is read for the trace only when at least 4 bytes were given.
ULONG DrvEscape(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, void* pvIn, ULONG cjOut, void* pvOut)
{
    printerTrace(u"DrvEscape pso:%p, iEsc:%u, *pvIn:%d, cjIn:%u, pvIn:%p, cjOut:%u, pvOut:%p", ptr(pso), iEsc,
                 pvIn && cjIn >= 4 ? *static_cast<const std::int32_t*>(pvIn) : 0, cjIn, ptr(pvIn), cjOut, ptr(pvOut));
    return 0;
}

ULONG DrvGetGlyphMode(DHPDEV dhpdev, FONTOBJ*)
{
    printerTrace(u"DrvGetGlyphMode dhpdev:%p", ptr(dhpdev));
    // 0 is FO_HGLYPHS: the engine needs to cache glyph handles only, not bitmaps or outlines.
    return 0;
}

// ---- brushes, pens and paths ----

BOOL DrvRealizeBrush(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask, XLATEOBJ* pxlo,
                     ULONG iHatch)
{
    // The surface is checked without clip or bounds, as a brush is prepared apart from any single
    // drawing. The mask only shows up in the trace; the pattern, colour translation and hatch
    // number go to the brusher.
    return guarded(u"DrvRealizeBrush", BOOL{0}, [&]() -> BOOL {
        printerTrace(u"DrvRealizeBrush pbo:%p, psoTarget:%p, psoPattern:%p, psoMask:%p, pxlo:%p, iHatch:%u", ptr(pbo),
                     ptr(psoTarget), ptr(psoPattern), ptr(psoMask), ptr(pxlo), iHatch);
        SurfaceInfo* context = getVerifySurf(psoTarget, nullptr, nullptr, nullptr, false);
        if (!context) {
            printerLog(u"DrvRealizeBrush - invalid surface type(s)");
            return 0;
        }
        return context->brusher().realiseBrush(pbo, psoPattern, pxlo, iHatch) ? 1 : 0;
    });
}

// The style step denominator from the capabilities, which setPen takes with each pen.
LONG denStyleStep(SurfaceInfo& context) { return context.pdev().gdiInfo.denStyleStep; }

BOOL DrvLineTo(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2, RECTL* prclBounds,
               MIX mix)
{
    return guarded(u"DrvLineTo", BOOL{0}, [&]() -> BOOL {
        printerTrace(u"DrvLineTo pso:%p", ptr(pso));
        SurfaceInfo* context = getVerifySurf(pso, pco, prclBounds, nullptr);
        if (!context) {
            printerLog(u"DrvLineTo - invalid surface type(s)");
            return 0;
        }
        // There are no line attributes, transform or brush origin in this call, hence the nulls. A
        // pen that cannot be set ends the call before anything is drawn.
        if (!context->paths().setPen(pbo, nullptr, nullptr, nullptr, denStyleStep(*context)))
            return 0;
        // A MIX holds the foreground operation in its low byte and the background one in the next;
        // the mask turns 0x0D0D into 0x0D.
        context->paths().line({x1, y1}, {x2, y2}, mix & 0xFF);
        return 1;
    });
}

// The path of a drawing call: the given one, or the clip's outline (deleted after the call).
class CallPath {
public:
    CallPath(PATHOBJ* given, CLIPOBJ* clip) : path_(given)
    {
        if (!given && clip) {
            path_ = CLIPOBJ_ppoGetPath(clip);
            // Only a path obtained here is deleted by the destructor; a given one stays the
            // engine's. get() is null when neither a path nor a clip outline is available.
            owned_ = path_ != nullptr;
        }
    }
    // A copy would delete the same path a second time.
    CallPath(const CallPath&) = delete;
    CallPath& operator=(const CallPath&) = delete;
    ~CallPath()
    {
        if (owned_)
            EngDeletePath(path_);
    }
    PATHOBJ* get() const { return path_; }
    // The clip that still applies: none when the path is the clip's own outline.
    CLIPOBJ* clipFor(CLIPOBJ* clip, PATHOBJ* given) const { return given ? clip : nullptr; }

private:
    PATHOBJ* path_ = nullptr;
    bool owned_ = false;
};

// Finds the surface context for the three path calls and logs a refusal, so they return without a
// message of their own.
SurfaceInfo* pathSurface(const char16_t* call, SURFOBJ* pso, PATHOBJ* given, CLIPOBJ* pco, const CallPath& path)
{
    std::optional<RECTL> bounds;
    // A path without curves has no bounds to pass on, and the check then gets a null rectangle.
    if (path.get() && path.get()->cCurves)
        bounds = PathDrawer::boundsOf(path.get());
    // When the path is the clip's own outline, no clip is passed, since the outline already is the
    // shape to draw.
    SurfaceInfo* context = getVerifySurf(pso, path.clipFor(pco, given), bounds ? &*bounds : nullptr, nullptr);
    if (!context)
        printerLog(u"%s - invalid surface type(s)", call);
    return context;
}

BOOL DrvStrokePath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                   LINEATTRS* plineattrs, MIX mix)
{
    return guarded(u"DrvStrokePath", BOOL{0}, [&]() -> BOOL {
        printerTrace(u"DrvStrokePath pso:%p, pbo:%p", ptr(pso), ptr(pbo));
        // Declared before the first return, so that a path taken from the clip is deleted on every
        // way out.
        const CallPath path(ppo, pco);
        SurfaceInfo* context = pathSurface(u"DrvStrokePath", pso, ppo, pco, path);
        if (!context)
            return 0;
        // The pen must be set before the stroke that uses it; the line attributes and the
        // transform both go into it.
        if (!context->paths().setPen(pbo, plineattrs, pxo, pptlBrushOrg, denStyleStep(*context)))
            return 0;
        return context->paths().stroke(path.get(), mix & 0xFF) ? 1 : 0;
    });
}

BOOL DrvFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg, MIX mix,
                 FLONG flOptions)
{
    return guarded(u"DrvFillPath", BOOL{0}, [&]() -> BOOL {
        printerTrace(u"DrvFillPath pso:%p", ptr(pso));
        const CallPath path(ppo, pco);
        SurfaceInfo* context = pathSurface(u"DrvFillPath", pso, ppo, pco, path);
        if (!context)
            return 0;
        // Selects the brush before the path is drawn; without it the call fails and no fill is
        // written.
        if (!context->brusher().selectBrush(pbo, pptlBrushOrg))
            return 0;
        return context->paths().fill(path.get(), mix & 0xFF, flOptions) ? 1 : 0;
    });
}

BOOL DrvStrokeAndFillPath(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pboStroke,
                          LINEATTRS* plineattrs, BRUSHOBJ* pboFill, POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions)
{
    return guarded(u"DrvStrokeAndFillPath", BOOL{0}, [&]() -> BOOL {
        printerTrace(u"DrvStrokeAndFillPath pso:%p", ptr(pso));
        const CallPath path(ppo, pco);
        SurfaceInfo* context = pathSurface(u"DrvStrokeAndFillPath", pso, ppo, pco, path);
        if (!context)
            return 0;
        // Pen and brush are both in place before strokeAndFill draws the path once; if either
        // fails, the call ends without drawing. The stroke has no mix of its own here: mixFill's
        // low byte is all that is passed.
        if (!context->paths().setPen(pboStroke, plineattrs, pxo, pptlBrushOrg, denStyleStep(*context)))
            return 0;
        if (!context->brusher().selectBrush(pboFill, pptlBrushOrg))
            return 0;
        return context->paths().strokeAndFill(path.get(), mixFill & 0xFF, flOptions) ? 1 : 0;
    });
}

// ---- bitmaps and block transfers ----

// The transfer's mask plays no part; a ROP4 whose bytes differ is drawn by its low byte.
void ignoreMask(const char16_t* call, SURFOBJ* mask, ROP4 rop4)
{
    // In 0xCCCC both bytes agree and nothing is traced; in 0xAACC they differ, and the callers go
    // on with 0xCC. Either way the drawing continues.
    if (mask || ((rop4 >> 8) & 0xFF) != (rop4 & 0xFF))
        printerTrace(u"%s - eventually IGNORED MASK (hatched brushing is ok)!", call);
}

// The surface check shared by the block transfers: on failure it logs under the caller's name and
// returns null, and the caller then answers 0.
SurfaceInfo* blitSurface(const char16_t* call, SURFOBJ* dest, CLIPOBJ* clip, const RECTL* bounds, SURFOBJ* source)
{
    SurfaceInfo* context = getVerifySurf(dest, clip, bounds, source);
    if (!context)
        printerLog(u"%s - invalid surface type(s)", call);
    return context;
}

BOOL DrvBitBlt(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclTrg,
               POINTL* pptlSrc, POINTL*, BRUSHOBJ* pbo, POINTL* pptlBrush, ROP4 rop4)
{
    return guarded(u"DrvBitBlt", BOOL{0}, [&]() -> BOOL {
        printerTrace(u"DrvBitBlt psoTrg:%p (x1:%u, y1:%u, x2:%u, y2:%u), rop:%p", ptr(psoTrg),
                     prclTrg ? prclTrg->left : 0, prclTrg ? prclTrg->top : 0, prclTrg ? prclTrg->right : 0,
                     prclTrg ? prclTrg->bottom : 0, ptr(reinterpret_cast<void*>(std::uintptr_t{rop4})));
        SurfaceInfo* context = blitSurface(u"DrvBitBlt", psoTrg, pco, prclTrg, psoSrc);
        if (!context)
            return 0;
        ignoreMask(u"DrvBitBlt", psoMask, rop4);
        // The brush is selected only for operations that read a pattern: 0xF0F0 (PATCOPY) needs
        // it, 0xCCCC (SRCCOPY) does not, even when a brush is given.
        if (pbo && ropUsesPattern(rop4) && !context->brusher().selectBrush(pbo, pptlBrush))
            return 0;
        // A source that the operation does not read is passed over, so 0xF0F0 with a source bitmap
        // still goes to fillRect. fillRect gets the whole ROP4, while blit gets the operation made
        // from its low byte.
        if (psoSrc && ropUsesSource(rop4))
            return context->blitter().blit(psoSrc, pxlo, prclTrg, pptlSrc, ropOf(rop4 & 0xFF)) ? 1 : 0;
        return context->blitter().fillRect(prclTrg, rop4) ? 1 : 0;
    });
}

BOOL DrvCopyBits(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest, POINTL* pptlSrc)
{
    return guarded(u"DrvCopyBits", BOOL{0}, [&]() -> BOOL {
        printerTrace(u"DrvCopyBits dest rect=(%d,%d,%d,%d), src off=(%d,%d), psoDest:%p, psoSrc:%p, pClip=%p",
                     prclDest ? prclDest->left : 0, prclDest ? prclDest->top : 0, prclDest ? prclDest->right : 0,
                     prclDest ? prclDest->bottom : 0, pptlSrc ? pptlSrc->x : 0, pptlSrc ? pptlSrc->y : 0,
                     ptr(psoDest), ptr(psoSrc), ptr(pco));
        // Only copies onto the driver's own surface are drawn; a copy from the device into a
        // bitmap is refused here with its own last error.
        if (!psoDest || psoDest->iType != STYPE_DEVICE) {
            printerTrace(u"DrvCopyBits - invalid destination surface type");
            EngSetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        SurfaceInfo* context = blitSurface(u"DrvCopyBits", psoDest, pco, prclDest, psoSrc);
        if (!context)
            return 0;
        // A plain copy: no brush is selected and the operation is fixed.
        return context->blitter().blit(psoSrc, pxlo, prclDest, pptlSrc, BitBlitter::SRCCOPY) ? 1 : 0;
    });
}

// DrvStretchBlt and DrvStretchBltROP: the colour adjustment and stretch mode, the brush
// when the operation reads the pattern, then the stretched source.
BOOL stretchBlt(const char16_t* call, SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                XLATEOBJ* pxlo, COLORADJUSTMENT* pca, RECTL* prclDest, RECTL* prclSrc, ULONG iMode, BRUSHOBJ* pbo,
                ROP4 rop4)
{
    printerTrace(u"%s psoDest:%p, psoSrc:%p, psoMask:%p, pco:%p, pxlo:%p, pca:%p, prclDest:%p, prclSrc:%p, iMode:%u, "
                 u"rop:%u",
                 call, ptr(psoDest), ptr(psoSrc), ptr(psoMask), ptr(pco), ptr(pxlo), ptr(pca), ptr(prclDest),
                 ptr(prclSrc), iMode, rop4);
    SurfaceInfo* context = blitSurface(call, psoDest, pco, prclDest, psoSrc);
    if (!context)
        return 0;
    ignoreMask(call, psoMask, rop4);
    BitBlitter& blitter = context->blitter();
    // Without an adjustment none is set by this call, while the stretch mode below is passed on
    // for each transfer. Both must precede stretch, which draws with them.
    if (pca)
        blitter.setColorAdjustment(*pca);
    blitter.setStretchMode(iMode);
    // The engine gives no brush origin for a stretch, hence the null.
    if (pbo && ropUsesPattern(rop4) && !context->brusher().selectBrush(pbo, nullptr))
        return 0;
    return blitter.stretch(psoSrc, pxlo, prclDest, prclSrc, ropOf(rop4 & 0xFF)) ? 1 : 0;
}

BOOL DrvStretchBlt(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                   COLORADJUSTMENT* pca, POINTL*, RECTL* prclDest, RECTL* prclSrc, POINTL*, ULONG iMode)
{
    return guarded(u"DrvStretchBlt", BOOL{0}, [&]() -> BOOL {
        // This call has no operation or brush of its own. Equal bytes keep ignoreMask silent
        // unless there is a mask, and the null brush skips the pattern step.
        constexpr ROP4 COPY = 0xCCCC;
        return stretchBlt(u"DrvStretchBlt", psoDest, psoSrc, psoMask, pco, pxlo, pca, prclDest, prclSrc, iMode,
                          nullptr, COPY);
    });
}

BOOL DrvStretchBltROP(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                      COLORADJUSTMENT* pca, POINTL*, RECTL* prclDest, RECTL* prclSrc, POINTL*, ULONG iMode,
                      BRUSHOBJ* pbo, ROP4 rop4)
{
    return guarded(u"DrvStretchBltROP", BOOL{0}, [&]() -> BOOL {
        return stretchBlt(u"DrvStretchBltROP", psoDest, psoSrc, psoMask, pco, pxlo, pca, prclDest, prclSrc, iMode,
                          pbo, rop4);
    });
}

// ---- text ----

BOOL DrvTextOut(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL*, RECTL* prclOpaque,
                BRUSHOBJ* pboFore, BRUSHOBJ*, POINTL*, MIX mix)
{
    return guarded(u"DrvTextOut", BOOL{0}, [&]() -> BOOL {
        // The string's background rectangle serves as the drawing's bounds; without a string the
        // check gets null.
        SurfaceInfo* context = getVerifySurf(pso, pco, pstro ? &pstro->rclBkGround : nullptr, nullptr);
        if (!context) {
            printerLog(u"DrvTextOut - invalid surface type(s)");
            return 0;
        }
        printerTrace(u"DrvTextOut pso:%p, sz:%u, pwszOrg:%s, fontId:%u, fpointSz:%u", ptr(pso),
                     pstro ? pstro->cGlyphs : 0,
                     pstro && pstro->pwszOrg ? std::u16string_view(pstro->pwszOrg, pstro->cGlyphs)
                                             : std::u16string_view(),
                     pfo ? pfo->iUniq : 0, pfo ? pfo->ulStyleSize : 0);
        // Must come before render: the escapement passed below is read from the font state after
        // this selection.
        if (!context->fonts().select(pfo))
            return 0;
        constexpr MIX COPY_PEN_BOTH = 0x0D0D;
        // Only plain text is drawn: an opaque rectangle, or a mix other than copy pen in both
        // bytes, is logged and refused with 0.
        if (prclOpaque || mix != COPY_PEN_BOTH) {
            printerLog(u"DrvTextOut unsuported ROP request (opRect:%p, mix:%p)", ptr(prclOpaque),
                       ptr(reinterpret_cast<void*>(std::uintptr_t{mix})));
            return 0;
        }
        return context->texter().render(pstro, pboFore, context->fonts().escapement()) ? 1 : 0;
    });
}

// Brings the functions to the one pointer type of the table. The cast drops all checking of the
// parameters, so each function must keep exactly the signature the engine expects for its index.
template <class F>
PFN fn(F f)
{
    return reinterpret_cast<PFN>(f);
}

// The engine receives a pointer to this array, not a copy made here, so it must have static
// storage. Each entry carries its own index, so the position in the list has no meaning.
DRVFN functionTable[] = {
    {INDEX_DrvDisableDriver, fn(DrvDisableDriver)},
    {INDEX_DrvEnablePDEV, fn(DrvEnablePDEV)},
    {INDEX_DrvResetPDEV, fn(DrvResetPDEV)},
    {INDEX_DrvCompletePDEV, fn(DrvCompletePDEV)},
    {INDEX_DrvDisablePDEV, fn(DrvDisablePDEV)},
    {INDEX_DrvEnableSurface, fn(DrvEnableSurface)},
    {INDEX_DrvDisableSurface, fn(DrvDisableSurface)},
    {INDEX_DrvSendPage, fn(DrvSendPage)},
    {INDEX_DrvStartPage, fn(DrvStartPage)},
    {INDEX_DrvStartDoc, fn(DrvStartDoc)},
    {INDEX_DrvEndDoc, fn(DrvEndDoc)},
    {INDEX_DrvEscape, fn(DrvEscape)},
    {INDEX_DrvGetGlyphMode, fn(DrvGetGlyphMode)},
    {INDEX_DrvTextOut, fn(DrvTextOut)},
    {INDEX_DrvLineTo, fn(DrvLineTo)},
    {INDEX_DrvStrokePath, fn(DrvStrokePath)},
    {INDEX_DrvStrokeAndFillPath, fn(DrvStrokeAndFillPath)},
    {INDEX_DrvFillPath, fn(DrvFillPath)},
    {INDEX_DrvRealizeBrush, fn(DrvRealizeBrush)},
    {INDEX_DrvBitBlt, fn(DrvBitBlt)},
    {INDEX_DrvStretchBlt, fn(DrvStretchBlt)},
    {INDEX_DrvStretchBltROP, fn(DrvStretchBltROP)},
    {INDEX_DrvCopyBits, fn(DrvCopyBits)},
};
// DrvEnableDriver reports the count with the same expression; this stops the build when an entry
// is added or lost unnoticed.
static_assert(sizeof functionTable / sizeof functionTable[0] == 23);

// Load and unload of the module: the printer log starts with it.
__attribute__((constructor)) void onLoad()
{
    // Has to come before the trace below, which writes to this log.
    vlprn::startPrinterLog(vlprn::TAG_RENDER_DRIVER);
    printerTrace(u"DllMain, reason:%d, hModule:%p", 1, ptr(nullptr));
}
// Reasons 1 and 0 are the values DllMain gets for process attach and detach.
__attribute__((destructor)) void onUnload() { printerTrace(u"DllMain, reason:%d, hModule:%p", 0, ptr(nullptr)); }

} // namespace

extern "C" {

// The first call the engine makes. The structure is written only after both the version and the
// size have passed, so a refusal leaves it untouched.
__attribute__((visibility("default"))) BOOL DrvEnableDriver(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded)
{
    return guarded(u"DrvEnableDriver", BOOL{0}, [&]() -> BOOL {
        printerTrace(u"DrvEnableDriver: EngineVersion=%08lx", iEngineVersion);
        if (iEngineVersion < DDI_DRIVER_VERSION_NT5) {
            printerLog(u"DrvEnableDriver: EARLIER VERSION: EngineVersion(%08lx) < Request(%08lx)", iEngineVersion,
                       DDI_DRIVER_VERSION_NT5);
            EngSetLastError(ERROR_BAD_DRIVER_LEVEL);
            return 0;
        }
        if (cj < ENABLE_DATA_SIZE || !pded) {
            EngSetLastError(ERROR_INVALID_PARAMETER);
            printerLog(u"DrvEnableDriver: cb=%ld, should be %ld\n", cj, ENABLE_DATA_SIZE);
            return 0;
        }
        // Answers with the engine's own version number, so an engine newer than
        // DDI_DRIVER_VERSION_NT5 gets its own version back.
        pded->iDriverVersion = iEngineVersion;
        pded->c = sizeof functionTable / sizeof functionTable[0];
        pded->pdrvfn = functionTable;
        return 1;
    });
}

__attribute__((visibility("default"))) BOOL DrvQueryDriverInfo(ULONG dwMode, void* pBuffer, ULONG cbBuf,
                                                               ULONG* pcbNeeded)
{
    return guarded(u"DrvQueryDriverInfo", BOOL{0}, [&]() -> BOOL {
        printerTrace(u"DrvQueryDriverInfo, dwMode:%d", dwMode);
        if (dwMode != DRVQUERY_USERMODE) {
            printerLog(u"Unknown dwMode in DrvQueryDriverInfo: %d\n", dwMode);
            EngSetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
        // Stored before the buffer is tested, so a caller can ask with no buffer, read the size it
        // needs and call again.
        if (pcbNeeded)
            *pcbNeeded = sizeof(ULONG);
        if (!pBuffer || cbBuf < sizeof(ULONG)) {
            EngSetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // A value of 1 tells the caller that the driver runs in user mode.
        const ULONG userMode = 1;
        std::memcpy(pBuffer, &userMode, sizeof userMode);
        return 1;
    });
}

} // extern "C"

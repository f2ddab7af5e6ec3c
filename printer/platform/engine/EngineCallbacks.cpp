// The engine callbacks a driver calls, as the stand-in engine answers them. Surfaces and
// palettes live in the engine's handle tables; the objects handed to the driver are the
// derived classes of EngineObjects.h.
#include "printer/platform/engine/EngineObjects.h"
#include "printer/platform/engine/TextObjects.h"
#include "printer/platform/engine/EngineState.h"

#include "printer/platform/LastError.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace gdi {
namespace {

// The mutex guards every other field. Surfaces and palettes draw on one counter, so their handles
// do not coincide, and it starts at 1 because 0 is the failure result.
struct Tables {
    std::mutex mutex;
    std::uint32_t nextHandle = 1;
    std::map<HSURF, std::unique_ptr<SURFOBJ>> surfaces;
    // Each record points at the SURFOBJ owned by the surfaces map, so both entries are added and
    // erased together under one lock.
    std::map<HSURF, SurfaceRecord> records;
    std::map<HPALETTE, std::vector<ULONG>> palettes;
    bool failPalette = false;
};

// Built on first use; the language makes that initialisation thread-safe.
Tables& tables()
{
    static Tables t;
    return t;
}

// Paths handed out by CLIPOBJ_ppoGetPath and not yet deleted. Atomic because the path functions do
// not take the table mutex.
std::atomic<std::size_t> pathsOut{0};
std::atomic<bool> failClipPath{false};

} // namespace

// Returns a copy made under the lock. The SURFOBJ pointer inside it is good only until
// EngDeleteSurface is called for that handle.
std::optional<SurfaceRecord> surface(HSURF handle)
{
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    auto it = t.records.find(handle);
    return it == t.records.end() ? std::nullopt : std::optional(it->second);
}

std::size_t liveSurfaces()
{
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    return t.surfaces.size();
}

std::size_t livePalettes()
{
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    return t.palettes.size();
}

std::size_t livePaths() { return pathsOut.load(); }

// Arms one failure; the next EngCreatePalette reports it and clears the flag.
void failNextPalette()
{
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    t.failPalette = true;
}

void failNextClipPath() { failClipPath = true; }

} // namespace gdi

using namespace gdi;

extern "C" {

__attribute__((visibility("default"))) HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat)
{
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    auto so = std::make_unique<SURFOBJ>();
    // Fields not set below stay zero, so pvBits and pvScan0 are null: a device surface has no
    // pixels to read.
    std::memset(so.get(), 0, sizeof(SURFOBJ));
    const HSURF handle = t.nextHandle++;
    so->dhsurf = dhsurf;
    so->hsurf = handle;
    so->sizlBitmap = sizl;
    so->iBitmapFormat = iFormatCompat;
    so->iType = STYPE_DEVICE;
    // The raw pointer is taken before the move on the next line; moving the unique_ptr leaves the
    // object at its address.
    t.records[handle] = SurfaceRecord{so.get(), 0, 0, false};
    t.surfaces[handle] = std::move(so);
    return handle;
}

__attribute__((visibility("default"))) BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks)
{
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    auto it = t.records.find(hsurf);
    if (it == t.records.end() || hdev == 0) {
        prn::setLastError(prn::ERROR_INVALID_PARAMETER);
        return 0;
    }
    it->second.device = hdev;
    it->second.hooks = flHooks;
    it->second.associated = true;
    // Copied into the SURFOBJ too, since that is the structure the driver sees.
    it->second.surface->hdev = hdev;
    return 1;
}

__attribute__((visibility("default"))) BOOL EngDeleteSurface(HSURF hsurf)
{
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    // Erasing the record first means no record is left pointing at a freed surface. An unknown
    // handle erases nothing and returns 0.
    t.records.erase(hsurf);
    return t.surfaces.erase(hsurf) ? 1 : 0;
}

__attribute__((visibility("default"))) HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG,
                                                                 FLONG, FLONG)
{
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    // An indexed palette needs its colours unless the count is 0. The other modes may come without
    // an array and are stored as an empty palette; the colour masks are ignored.
    if (t.failPalette || (iMode == PAL_INDEXED && cColors && !pulColors)) {
        t.failPalette = false;
        prn::setLastError(prn::ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const HPALETTE handle = t.nextHandle++;
    t.palettes[handle] = pulColors ? std::vector<ULONG>(pulColors, pulColors + cColors) : std::vector<ULONG>();
    return handle;
}

__attribute__((visibility("default"))) BOOL EngDeletePalette(HPALETTE hpal)
{
    auto& t = tables();
    std::lock_guard lock(t.mutex);
    return t.palettes.erase(hpal) ? 1 : 0;
}

__attribute__((visibility("default"))) void EngDeletePath(PATHOBJ* ppo)
{
    if (!ppo)
        return;
    // PATHOBJ has no virtual destructor, so the object must be deleted as the Path it was created
    // as. Null returned above, which keeps the count right.
    delete static_cast<Path*>(ppo);
    --pathsOut;
}

__attribute__((visibility("default"))) void EngSetLastError(ULONG iError) { prn::setLastError(iError); }
__attribute__((visibility("default"))) ULONG EngGetLastError() { return prn::getLastError(); }

__attribute__((visibility("default"))) void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj)
{
    // The downcast relies on pbo being an engine-made Brush; a plain BRUSHOBJ filled in by a
    // caller would not do. The other callbacks rest on the same rule for their objects.
    void* memory = pbo ? static_cast<Brush*>(pbo)->allocate(cj) : nullptr;
    if (!memory)
        prn::setLastError(prn::ERROR_NOT_ENOUGH_MEMORY);
    return memory;
}

__attribute__((visibility("default"))) void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo)
{
    return pbo ? static_cast<Brush*>(pbo)->realization() : nullptr;
}

__attribute__((visibility("default"))) ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo)
{
    // For a null brush this is the same value that marks a brush without a solid colour.
    return pbo ? static_cast<Brush*>(pbo)->color() : 0xFFFFFFFF;
}

__attribute__((visibility("default"))) PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco)
{
    // exchange reads and clears the armed failure in one step, so it hits a single call. A null
    // pco returns before that and leaves it armed.
    if (!pco || failClipPath.exchange(false) || !static_cast<Clip*>(pco)->outline()) {
        prn::setLastError(prn::ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    ++pathsOut;
    // A new Path for each call, built from the clip's outline; the caller must give it back to
    // EngDeletePath.
    return new Path(*static_cast<Clip*>(pco)->outline());
}

__attribute__((visibility("default"))) void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx)
{
    *prectfx = static_cast<Path*>(ppo)->bounds();
}

__attribute__((visibility("default"))) void PATHOBJ_vEnumStart(PATHOBJ* ppo) { static_cast<Path*>(ppo)->enumStart(); }

__attribute__((visibility("default"))) BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd)
{
    return static_cast<Path*>(ppo)->enumNext(*ppd) ? 1 : 0;
}

__attribute__((visibility("default"))) ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal)
{
    if (!pxlo || iPal != XO_SRCPALETTE)
        return 0;
    const auto& palette = static_cast<Xlate*>(pxlo)->sourcePalette();
    if (!pPal)
        return static_cast<ULONG>(palette.size());
    // A short buffer gets a truncated palette: with 256 colours and cPal = 16, 16 are copied and
    // 16 is returned.
    const ULONG n = std::min<ULONG>(cPal, static_cast<ULONG>(palette.size()));
    std::copy_n(palette.begin(), n, pPal);
    return n;
}

__attribute__((visibility("default"))) ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform)
{
    const auto* x = static_cast<Xform*>(pxo);
    if (!x || x->fails())
        return DDI_ERROR;
    const XFORML& m = x->matrix();
    if (pxform)
        *pxform = m;
    // The comparisons are exact, so a factor of 1.0001 counts as GX_SCALE, as does a mirror with
    // eM11 = -1. A GX_SCALE result may also carry an offset.
    if (m.eM12 == 0 && m.eM21 == 0) {
        if (m.eM11 == 1 && m.eM22 == 1)
            return m.eDx == 0 && m.eDy == 0 ? GX_IDENTITY : GX_OFFSET;
        return GX_SCALE;
    }
    return GX_GENERAL;
}

// The mode is ignored and both buffers are taken as POINTL arrays of cPoints entries. With eM12 =
// 1, eM21 = -1 and the rest 0, the point (3, 5) becomes (-5, 3).
__attribute__((visibility("default"))) BOOL XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG, ULONG cPoints, void* pvIn,
                                                                 void* pvOut)
{
    const auto* x = static_cast<Xform*>(pxo);
    if (!x || x->fails() || !pvIn || !pvOut)
        return 0;
    const XFORML& m = x->matrix();
    const auto* in = static_cast<const POINTL*>(pvIn);
    auto* out = static_cast<POINTL*>(pvOut);
    for (ULONG i = 0; i < cPoints; ++i) {
        // Copied before out[i] is written, so that pvIn and pvOut may be the same array.
        const POINTL p = in[i];
        // Rounded to the nearest unit, as the engine does.
        out[i] = {static_cast<LONG>(std::lround(p.x * m.eM11 + p.y * m.eM21 + m.eDx)),
                  static_cast<LONG>(std::lround(p.x * m.eM12 + p.y * m.eM22 + m.eDy))};
    }
    return 1;
}

__attribute__((visibility("default"))) IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo)
{
    return pfo ? static_cast<Font*>(pfo)->metrics() : nullptr;
}

__attribute__((visibility("default"))) XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo)
{
    return pfo ? static_cast<Font*>(pfo)->transform() : nullptr;
}

__attribute__((visibility("default"))) void* FONTOBJ_pvTrueTypeFontFile(FONTOBJ* pfo, ULONG* pcjFile)
{
    // Cleared first, so that each null return comes with a length of 0.
    if (pcjFile)
        *pcjFile = 0;
    if (!pfo)
        return nullptr;
    const std::string& file = static_cast<Font*>(pfo)->file();
    if (file.empty())
        return nullptr;
    if (pcjFile)
        *pcjFile = static_cast<ULONG>(file.size());
    // The cast only fits the interface's void*. The bytes belong to the font object, so the driver
    // must neither change nor free them.
    return const_cast<char*>(file.data());
}

__attribute__((visibility("default"))) void STROBJ_vEnumStart(STROBJ* pstro)
{
    if (pstro)
        static_cast<Text*>(pstro)->enumStart();
}

__attribute__((visibility("default"))) BOOL STROBJ_bEnumPositionsOnly(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos)
{
    // Yields -1, which keeps bad arguments apart from the FALSE that comes with the last batch.
    if (!pstro || !pc || !ppgpos)
        return static_cast<BOOL>(DDI_ERROR);
    return static_cast<Text*>(pstro)->enumNext(*pc, *ppgpos);
}

__attribute__((visibility("default"))) BOOL STROBJ_bGetAdvanceWidths(STROBJ* pso, ULONG iFirst, ULONG c,
                                                                     POINTQF* pptqD)
{
    return pso && static_cast<Text*>(pso)->advances(iFirst, c, pptqD) ? 1 : 0;
}

} // extern "C"

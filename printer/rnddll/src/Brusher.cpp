/*
 * Turns the engine's brushes into metafile brush objects and selects them. Realising a hatch or
 * pattern stores its description here and leaves only an id in the engine's brush; selecting reads
 * that id back, or looks a solid colour up, and creates the metafile object when the page first
 * needs it. Descriptions stay for the life of the Brusher, while metafile indexes, the current
 * selection and the origin hold for one page, so pageEnd must run between pages.
 */
#include "Brusher.h"

#include "BitBlitter.h"

#include "printer/common/PrinterLog.h"

#include <cstring>

namespace rnd {

using vlprn::printerLog;
using vlprn::printerTrace;

namespace {
constexpr std::uint32_t BS_SOLID = 0, BS_HATCHED = 2;
constexpr std::uint32_t TRANSPARENT_COLOUR = 0xFFFFFFFF;
} // namespace

Brusher::BrushObject& Brusher::add(BrushObject object)
{
    // Ids run from 1 to 0xFFFFFFFE and then go on with 0, so 0xFFFFFFFF is never given out.
    object.id = counter_ >= 0xFFFFFFFEu ? 0 : counter_ + 1;
    counter_ = object.id;
    // Each object has its own allocation because byId_ and solidByColor_ keep raw pointers, which
    // must stay valid when the vector grows.
    objects_.push_back(std::make_unique<BrushObject>(std::move(object)));
    BrushObject& added = *objects_.back();
    byId_[added.id] = &added;
    return added;
}

bool Brusher::realiseBrush(BRUSHOBJ* brush, SURFOBJ* pattern, XLATEOBJ* xlate, ULONG hatch)
{
    // The engine's memory holds just the 32-bit id. It is asked for first, so a refusal leaves no
    // object behind in objects_.
    void* slot = BRUSHOBJ_pvAllocRbrush(brush, sizeof(std::uint32_t));
    if (!slot) {
        printerLog(u"Brusher::realiseBrush BRUSHOBJ_pvAllocRbrush failed. GLE:%u?!", EngGetLastError());
        return false;
    }
    BrushObject object;
    if (hatch < HS_DDI_MAX) {
        // A hatch needs exactly two translated colours: entry 0 becomes the background, entry 1
        // the colour of the lines.
        if (!xlate || xlate->cEntries != 2 || !xlate->pulXlate) {
            printerLog(u"Brusher::realiseBrush invalid pxlo!");
            return false;
        }
        object.kind = Kind::Hatch;
        object.background = xlate->pulXlate[0];
        object.hatchColor = xlate->pulXlate[1];
        object.hatchStyle = hatch;
    } else {
        if (!pattern) {
            printerLog(u"Brusher::realiseBrush NULL pattern for non hatched brush?!");
            return false;
        }
        auto info = BitBlitter::prepareBmpInf(*pattern, xlate);
        if (!info)
            return false;
        object.kind = Kind::Pattern;
        object.bitmapInfo = std::move(*info);
        // The bits are copied because the brush is written to the metafile only at a later
        // selection, and again in each page that uses it.
        if (pattern->pvBits && pattern->cjBits)
            object.bits.assign(static_cast<const char*>(pattern->pvBits), pattern->cjBits);
    }
    const Kind kind = object.kind;
    BrushObject& added = add(std::move(object));
    std::memcpy(slot, &added.id, sizeof added.id);
    if (kind == Kind::Hatch)
        printerTrace(u"Brusher::realiseBrush created new hatch brush with %u", added.id);
    else
        printerTrace(u"Brusher::realiseBrush created new pattern brush with %u", added.id);
    return true;
}

Brusher::BrushObject* Brusher::getBrushFor(BRUSHOBJ* brush)
{
    if (brush->iSolidColor == TRANSPARENT_COLOUR) {
        // A brush not realised yet has no pvRbrush; asking for it makes the engine call
        // DrvRealizeBrush, which stores the id read below.
        void* realisation = brush->pvRbrush ? brush->pvRbrush : BRUSHOBJ_pvGetRbrush(brush);
        std::uint32_t id = 0;
        if (realisation)
            std::memcpy(&id, realisation, sizeof id);
        auto it = realisation ? byId_.find(id) : byId_.end();
        if (it == byId_.end()) {
            printerLog(u"Brusher::getBrushFor not able to realize a brush!");
            return nullptr;
        }
        return it->second;
    }
    const std::uint32_t color = BRUSHOBJ_ulGetBrushColor(brush);
    // Solid brushes are shared by colour, so two engine brushes of the same colour end up as one
    // object.
    if (auto it = solidByColor_.find(color); it != solidByColor_.end())
        return it->second;
    BrushObject object;
    object.kind = Kind::Solid;
    object.color = color;
    BrushObject& added = add(std::move(object));
    solidByColor_[color] = &added;
    return &added;
}

bool Brusher::selectBrush(BRUSHOBJ* brush, const POINTL* origin)
{
    if (!brush) {
        printerLog(u"Brusher::selectBrush NULL brush passed?!");
        return false;
    }
    const POINTL wanted = origin ? *origin : POINTL{0, 0};
    bool forced = false;
    // A missing origin counts as (0, 0). A new origin takes effect when a brush is selected, so a
    // hatch or pattern is selected again even if it is current: the same hatch at (0, 0) and then
    // at (8, 0) is selected twice. A solid fill looks the same at any origin and is not forced.
    if (wanted.x != origin_.x || wanted.y != origin_.y) {
        dc_.setBrushOrgEx(wanted);
        origin_ = wanted;
        forced = true;
    }
    BrushObject* object = getBrushFor(brush);
    if (!object)
        return false;
    select(*object, forced && object->kind != Kind::Solid);
    return true;
}

void Brusher::select(BrushObject& object, bool forced)
{
    // Black and white use stock objects, so they take no index and need no creation in the page.
    if (object.kind == Kind::Solid && (object.color == 0 || object.color == 0xFFFFFF)) {
        if (selected_ != object.id)
            dc_.selectStockObject(object.color == 0 ? BLACK_BRUSH : WHITE_BRUSH);
        selected_ = object.id;
        return;
    }
    // This comes before the early return: the background colour is shared state, so it is
    // requested even when the hatch is still selected.
    if (object.kind == Kind::Hatch)
        shared_.setBkColor(object.background);
    if (selected_ == object.id && !forced)
        return;
    if (object.index == 0) {
        switch (object.kind) {
        case Kind::Solid: object.index = dc_.createBrushIndirect(BS_SOLID, object.color, 0); break;
        case Kind::Hatch:
            object.index = dc_.createBrushIndirect(BS_HATCHED, object.hatchColor, object.hatchStyle);
            break;
        case Kind::Pattern: object.index = dc_.createDibPatternBrushPt(emf::ByteView(object.bitmapInfo),
                                                                        emf::ByteView(object.bits));
            break;
        }
    }
    dc_.selectObject(object.index);
    selected_ = object.id;
}

void Brusher::pageEnd()
{
    origin_ = {0, 0};
    // -1 lies outside the 32-bit ids, so the first brush of the next page is always selected anew.
    // The objects themselves stay, since engine brushes still hold their ids.
    selected_ = -1;
    for (auto& object : objects_)
        object->index = 0;
}

} // namespace rnd

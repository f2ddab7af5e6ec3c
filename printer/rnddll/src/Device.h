#pragma once

// The driver's device record (PDEV) and the drawing context of its surface.

#include "BitBlitter.h"
#include "Brusher.h"
#include "DataSender.h"
#include "EmfDC.h"
#include "FontSelector.h"
#include "PathDrawer.h"
#include "SharedContext.h"
#include "Texter.h"

#include "printer/common/compress/FontEmbedding.h"

#include "printer/platform/PrinterHandle.h"
#include "printer/platform/ddi.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace rnd {

struct Pdev;

// The drawing context of a device: the metafile writer, the drawing parts that keep its
// state, and the sender of its pages.
class SurfaceInfo {
public:
    static constexpr std::uint32_t SIGNATURE = 0x53524E56;  // "VNRS"

    explicit SurfaceInfo(Pdev& pdev);
    SurfaceInfo(const SurfaceInfo&) = delete;
    SurfaceInfo& operator=(const SurfaceInfo&) = delete;
    ~SurfaceInfo();

    // The engine surface, made on first use; 0 when the engine refuses.
    HSURF getHSURF();
    void releaseHSURF();
    HSURF hsurf() const { return hsurf_; }
    bool valid() const { return signature_ == SIGNATURE; }

    Pdev& pdev() { return *pdev_; }
    void moveTo(Pdev& pdev) { pdev_ = &pdev; }

    EmfDC& dc() { return dc_; }
    SharedContext& shared() { return shared_; }
    Brusher& brusher() { return brusher_; }
    PathDrawer& paths() { return paths_; }
    BitBlitter& blitter() { return blitter_; }
    FontSelector& fonts() { return fonts_; }
    Texter& texter() { return texter_; }
    // Made at the first document.
    DataSender& sender();

    // Resets every drawing part's state at the end of a page.
    void pageEnd();

private:
    std::uint32_t signature_ = SIGNATURE;
    Pdev* pdev_;
    HSURF hsurf_ = 0;
    EmfDC dc_;
    SharedContext shared_{dc_};
    Brusher brusher_{dc_, shared_};
    PathDrawer paths_{dc_, shared_};
    BitBlitter blitter_{dc_, shared_, paths_};
    vlprn::FontEmbedding embedding_;
    FontSelector fonts_{dc_, [this](std::u16string_view family) { return embedding_.init(family); }};
    Texter texter_{dc_, shared_};
    std::unique_ptr<DataSender> sender_;
};

struct Pdev {
    static constexpr std::uint32_t SIGNATURE = 0x56444E56;  // "VNDV"

    Pdev();
    Pdev(const Pdev&) = delete;
    Pdev& operator=(const Pdev&) = delete;
    ~Pdev();

    std::uint32_t signature = SIGNATURE;
    GDIINFO gdiInfo{};
    // The public device mode (220 bytes, zero when the engine gave none).
    std::string deviceMode;
    HPALETTE palette = 0;
    HDEV device = 0;
    prn::PrinterHandle* printer = nullptr;
    std::unique_ptr<SurfaceInfo> context;

    SurfaceInfo& surfaceInfo();
};

// The PDEV of a handle: only one the driver made, alive, with its signature.
Pdev* getVerifyDevice(DHPDEV handle);
// The drawing context of a destination surface, after the surface checks and the clip.
SurfaceInfo* getVerifySurf(SURFOBJ* destination, CLIPOBJ* clip, const RECTL* bounds, SURFOBJ* source,
                           bool applyClip = true);

} // namespace rnd

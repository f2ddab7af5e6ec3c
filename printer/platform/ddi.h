/*
 * Lays down the binary contract between engine and driver. The driver answers DrvEnableDriver with
 * a table of functions tagged by index, and the engine then calls through that table: first to
 * enable and complete a device, next to enable its surface, then for documents, pages and drawing.
 * While enabling the surface the driver calls back to create it and to associate it with the
 * device. Drawing calls pass engine objects by pointer, and the driver asks the callbacks for what
 * their public fields do not hold, such as path points, palettes and transforms.
 */
#pragma once

// The graphics-engine interface of a printer graphics driver on this platform: the types the
// engine hands a driver, the constants both sides compare, and the engine callbacks a driver
// may call. The driver leaves the callbacks undefined; the program that loads it (a real
// engine, or vlgdiengine for tests and development) provides them. Sizes are fixed where a
// caller passes the size of a structure along with it.

#include <cstddef>
#include <cstdint>

extern "C" {

using BOOL = std::int32_t;
using ULONG = std::uint32_t;
using LONG = std::int32_t;
using FLONG = std::uint32_t;
using FIX = std::int32_t;  // 28.4 fixed point
using ULONG_PTR = std::uintptr_t;

// Engine handles are 32-bit values in the engine's tables; driver handles point at the
// driver's own records.
using HSURF = std::uint32_t;
using HPALETTE = std::uint32_t;
using HDEV = std::uintptr_t;
using DHPDEV = void*;
using DHSURF = void*;
using HANDLE = void*;

struct POINTL {
    LONG x, y;
};
struct SIZEL {
    LONG cx, cy;
};
// The right and bottom edges are exclusive, so the width is right - left: 0 to 10 covers ten
// pixels.
struct RECTL {
    LONG left, top, right, bottom;
};
// Sixteen units make one pixel, so x = 40 stands for 2.5 pixels.
struct POINTFIX {
    FIX x, y;
};
struct RECTFX {
    FIX xLeft, yTop, xRight, yBottom;
};
// Nothing in the union says which member is in use; in LINEATTRS the LA_GEOMETRIC flag decides it.
union FLOAT_LONG {
    float e;
    LONG l;
};
struct XFORML {
    float eM11, eM12, eM21, eM22, eDx, eDy;
};

// ---- driver entry ----
using PFN = void (*)();
// PFN is only a carrier type. The pointer must be cast back to the PFN_Drv type that belongs to
// iFunc before it is called, as calling through the wrong type is undefined.
struct DRVFN {
    ULONG iFunc;
    PFN pfn;
};
// The engine reads c entries from pdrvfn after DrvEnableDriver has returned, so the table must not
// live on that function's stack.
struct DRVENABLEDATA {
    ULONG iDriverVersion;
    ULONG c;
    DRVFN* pdrvfn;
};

struct COLORADJUSTMENT {
    std::uint16_t caSize, caFlags, caIlluminantIndex, caRedGamma, caGreenGamma, caBlueGamma, caReferenceBlack,
        caReferenceWhite;
    std::int16_t caContrast, caBrightness, caColorfulness, caRedGreenTint;
};
// Twelve 16-bit fields with no padding: 12 * 2 = 24.
static_assert(sizeof(COLORADJUSTMENT) == 24);

// Device capabilities the driver reports at DrvEnablePDEV.
struct GDIINFO {
    ULONG ulVersion, ulTechnology;
    ULONG ulHorzSize, ulVertSize;  // millimetres, or micrometres when negative
    ULONG ulHorzRes, ulVertRes;    // pixels
    ULONG cBitsPixel, cPlanes, ulNumColors, flRaster;
    ULONG ulLogPixelsX, ulLogPixelsY;
    ULONG flTextCaps;
    ULONG ulDACRed, ulDACGreen, ulDACBlue;
    ULONG ulAspectX, ulAspectY, ulAspectXY;
    LONG xStyleStep, yStyleStep, denStyleStep;
    POINTL ptlPhysOffset;
    SIZEL szlPhysSize;
    ULONG ulNumPalReg;
    ULONG ciDevice[30];  // colour information: seven chromaticity triples and nine dye values
    ULONG ulDevicePelsDPI, ulPrimaryOrder, ulHTPatternSize, ulHTOutputFormat, flHTFlags;
    ULONG ulVRefresh, ulBltAlignment, ulPanningHorzRes, ulPanningVertRes;
    ULONG xPanningAlignment, yPanningAlignment, cxHTPat, cyHTPat;
    std::uint8_t* pHTPatA;
    std::uint8_t* pHTPatB;
    std::uint8_t* pHTPatC;
};
// The total holds only with 8-byte pointers: the fields before pHTPatA take 280 bytes and the
// three pointers add 24.
static_assert(sizeof(GDIINFO) == 304);
// Pins two inner offsets as well, because two shifted fields could cancel out and leave the total
// unchanged. 21 four-byte fields come before denStyleStep, hence 84.
static_assert(offsetof(GDIINFO, denStyleStep) == 84 && offsetof(GDIINFO, ciDevice) == 108);

struct DEVINFO {
    FLONG flGraphicsCaps;
    // Three font descriptions held as raw bytes, so that their size does not depend on a wide
    // character type defined elsewhere.
    std::uint8_t lfDefaultFont[92], lfAnsiVarFont[92], lfAnsiFixFont[92];
    ULONG cFonts;
    ULONG iDitherFormat;
    std::uint16_t cxDither, cyDither;
    HPALETTE hpalDefault;
    FLONG flGraphicsCaps2;
};
// 4 + 3 * 92 + 20 = 300. HPALETTE must stay 32 bits wide, or the tail of the structure would grow.
static_assert(sizeof(DEVINFO) == 300);

// ---- engine objects ----
struct SURFOBJ {
    DHSURF dhsurf;
    HSURF hsurf;
    DHPDEV dhpdev;
    HDEV hdev;
    SIZEL sizlBitmap;
    ULONG cjBits;
    // pvBits is the lowest address of the pixels and pvScan0 the top scan line. For a bottom-up
    // bitmap they differ and lDelta is negative, so rows are reached as pvScan0 + y * lDelta.
    void* pvBits;
    void* pvScan0;
    LONG lDelta;
    ULONG iUniq;
    ULONG iBitmapFormat;
    std::uint16_t iType;
    std::uint16_t fjBitmap;
};
// iDComplexity tells how much to look at: nothing for DC_TRIVIAL, rclBounds alone for DC_RECT, and
// the full region or its path for DC_COMPLEX.
struct CLIPOBJ {
    ULONG iUniq;
    RECTL rclBounds;
    std::uint8_t iDComplexity;
    std::uint8_t iFComplexity;
    std::uint8_t iMode;
    std::uint8_t fjOptions;
};
// An iSolidColor of 0xFFFFFFFF means the brush is a pattern; the driver then needs its realisation
// from BRUSHOBJ_pvGetRbrush.
struct BRUSHOBJ {
    ULONG iSolidColor;
    void* pvRbrush;
    FLONG flColorType;
};
// pulXlate maps source indices to destination colours and is meant to be used when flXlate has
// XO_TABLE.
struct XLATEOBJ {
    ULONG iUniq;
    FLONG flXlate;
    std::uint16_t iSrcType, iDstType;
    ULONG cEntries;
    ULONG* pulXlate;
};
struct XFORMOBJ {
    ULONG ulReserved;
};
struct PATHOBJ {
    FLONG fl;
    ULONG cCurves;
};
// One batch of a path. count is the number of points, not of segments: a batch that begins a
// subpath with PD_BEZIERS and four points holds a start point and one curve.
struct PATHDATA {
    FLONG flags;
    ULONG count;
    POINTFIX* pptfx;
};
// With LA_GEOMETRIC, elWidth and the pstyle entries are floats in world units; without it they are
// integers for a cosmetic line. Reading the wrong member gives a meaningless width.
struct LINEATTRS {
    FLONG fl;
    ULONG iJoin;
    ULONG iEndCap;
    FLOAT_LONG elWidth;
    float eMiterLimit;
    ULONG cstyle;
    FLOAT_LONG* pstyle;
    FLOAT_LONG elStyleState;
};
using MIX = ULONG;
using ROP4 = ULONG;
using HGLYPH = ULONG;

// One glyph of a text call: its handle and its position on the device (pixels).
struct GLYPHPOS {
    HGLYPH hg;
    void* pgdf;
    POINTL ptl;
};

// The glyphs of one text call. pwszOrg is the application's text, or null.
struct STROBJ {
    ULONG cGlyphs;
    FLONG flAccel;
    ULONG ulCharInc;
    RECTL rclBkGround;
    // May be null, in which case the positions have to be fetched with the STROBJ enumeration
    // callbacks.
    GLYPHPOS* pgp;
    char16_t* pwszOrg;
};

// The engine's advance of a glyph, 28.4 fixed point.
struct POINTQF {
    FIX x, y;
};

struct PANOSE {
    std::uint8_t bFamilyType, bSerifStyle, bWeight, bProportion, bContrast, bStrokeVariation, bArmStyle,
        bLetterform, bMidline, bXHeight;
};

// The metrics of a realised font. Names are NUL-terminated UTF-16 strings at byte offsets
// from the start of the structure.
struct IFIMETRICS {
    // The offsets count bytes, so add them to a byte pointer first and cast to char16_t
    // afterwards; adding them to a char16_t pointer would go twice as far.
    ULONG cjThis;
    ULONG dpwszFamilyName, dpwszStyleName, dpwszFaceName, dpwszUniqueName;
    std::uint8_t jWinCharSet, jWinPitchAndFamily;
    std::uint16_t usWinWeight;
    std::uint16_t fsSelection;
    std::uint16_t fsType;
    // Widths are in design units: an average of 1024 with 2048 units per em is half the font size.
    std::int16_t fwdUnitsPerEm, fwdAveCharWidth;
    char achVendId[4];
    ULONG ulPanoseCulture;
    PANOSE panose;
};

struct FONTOBJ {
    ULONG iUniq;
    ULONG iFace;
    ULONG cxMax;
    FLONG flFontType;
    ULONG_PTR iTTUniq;
    ULONG_PTR iFile;
    SIZEL sizLogResPpi;
    ULONG ulStyleSize;
    void* pvConsumer;
    void* pvProducer;
};
// Declared but not defined: DrvEnablePDEV only passes a pointer, so code that reads the fields
// must bring its own definition.
struct DEVMODEW;

// ---- constants ----
constexpr ULONG DDI_DRIVER_VERSION_NT5 = 0x20000;
constexpr ULONG GDI_DRIVER_VERSION = 0x4000;
constexpr ULONG DT_RASPRINTER = 2;
constexpr ULONG HT_FLAG_HAS_BLACK_DYE = 2;
constexpr ULONG HT_FORMAT_24BPP = 6;
constexpr ULONG DRVQUERY_USERMODE = 1;
constexpr ULONG ED_ABORTDOC = 1;
// Converted to BOOL this is -1, which counts as true. Callers of STROBJ_bEnumPositionsOnly must
// compare with it before treating the result as "more follow".
constexpr ULONG DDI_ERROR = 0xFFFFFFFF;

// STROBJ flAccel.
constexpr FLONG SO_FLAG_DEFAULT_PLACEMENT = 0x1, SO_HORIZONTAL = 0x2, SO_VERTICAL = 0x4, SO_REVERSED = 0x8,
                SO_ZERO_BEARINGS = 0x10, SO_CHAR_INC_EQUAL_BM_BASE = 0x20, SO_MAXEXT_EQUAL_BM_SIDE = 0x40,
                SO_GLYPHINDEX_TEXTOUT = 0x100;
// FONTOBJ flFontType.
constexpr FLONG FO_TYPE_RASTER = 0x1, FO_TYPE_DEVICE = 0x2, FO_TYPE_TRUETYPE = 0x4, FO_SIM_BOLD = 0x2000,
                FO_SIM_ITALIC = 0x4000;
// IFIMETRICS fsSelection.
constexpr std::uint16_t FM_SEL_ITALIC = 0x1, FM_SEL_UNDERSCORE = 0x2, FM_SEL_NEGATIVE = 0x4, FM_SEL_OUTLINED = 0x8,
                        FM_SEL_STRIKEOUT = 0x10, FM_SEL_BOLD = 0x20, FM_SEL_REGULAR = 0x40;
// Transform mode for XFORMOBJ_bApplyXform: integer points in, integer points out.
constexpr ULONG XF_LTOL = 0;

// Function indices of the driver table.
enum : ULONG {
    // The numbers have gaps, so a table entry is identified by its iFunc and not by its position.
    // The values listed here stay below INDEX_LAST.
    INDEX_DrvEnablePDEV = 0,
    INDEX_DrvCompletePDEV = 1,
    INDEX_DrvDisablePDEV = 2,
    INDEX_DrvEnableSurface = 3,
    INDEX_DrvDisableSurface = 4,
    INDEX_DrvResetPDEV = 7,
    INDEX_DrvDisableDriver = 8,
    INDEX_DrvRealizeBrush = 12,
    INDEX_DrvStrokePath = 14,
    INDEX_DrvFillPath = 15,
    INDEX_DrvStrokeAndFillPath = 16,
    INDEX_DrvBitBlt = 18,
    INDEX_DrvCopyBits = 19,
    INDEX_DrvStretchBlt = 20,
    INDEX_DrvTextOut = 23,
    INDEX_DrvEscape = 24,
    INDEX_DrvLineTo = 31,
    INDEX_DrvSendPage = 32,
    INDEX_DrvStartPage = 33,
    INDEX_DrvEndDoc = 34,
    INDEX_DrvStartDoc = 35,
    INDEX_DrvGetGlyphMode = 37,
    INDEX_DrvStretchBltROP = 69,
    INDEX_LAST = 89,
};

// Bits for the flHooks argument of EngAssociateSurface; text and block transfers together are 0x8
// | 0x1 = 0x9. A drawing function in the table is used for a surface only if its bit is set.
constexpr FLONG HOOK_BITBLT = 0x1, HOOK_STRETCHBLT = 0x2, HOOK_TEXTOUT = 0x8, HOOK_STROKEPATH = 0x20,
                HOOK_FILLPATH = 0x40, HOOK_STROKEANDFILLPATH = 0x80, HOOK_LINETO = 0x100, HOOK_COPYBITS = 0x400,
                HOOK_STRETCHBLTROP = 0x2000;

// Reported in DEVINFO.flGraphicsCaps; they tell the engine which work it may leave to the driver.
constexpr FLONG GCAPS_BEZIERS = 0x1, GCAPS_GEOMETRICWIDE = 0x2, GCAPS_ALTERNATEFILL = 0x4, GCAPS_WINDINGFILL = 0x8,
                GCAPS_HALFTONE = 0x10, GCAPS_VECTORFONT = 0x200, GCAPS_MONO_DITHER = 0x400,
                GCAPS_DITHERONREALIZE = 0x200000, GCAPS_FORCEDITHER = 0x800000, GCAPS_GRAY16 = 0x1000000,
                GCAPS_FONT_RASTERIZER = 0x40000000;

// These are ordinals, not bit depths: BMF_24BPP is 5. For BMF_JPEG and BMF_PNG the surface holds
// cjBits bytes of a compressed image, so scan line arithmetic does not apply.
constexpr ULONG BMF_1BPP = 1, BMF_4BPP = 2, BMF_8BPP = 3, BMF_16BPP = 4, BMF_24BPP = 5, BMF_32BPP = 6,
                BMF_4RLE = 7, BMF_8RLE = 8, BMF_JPEG = 9, BMF_PNG = 10;
constexpr std::uint16_t BMF_TOPDOWN = 0x1;
constexpr std::uint16_t STYPE_BITMAP = 0, STYPE_DEVICE = 1, STYPE_DEVBITMAP = 3;

constexpr std::uint8_t DC_TRIVIAL = 0, DC_RECT = 1, DC_COMPLEX = 3;
constexpr FLONG PO_BEZIERS = 0x1, PO_ELLIPSE = 0x2;
// The bits combine: a closed figure that fits in one batch carries 0x1 | 0x2 | 0x8 = 0xB.
constexpr FLONG PD_BEGINSUBPATH = 0x1, PD_ENDSUBPATH = 0x2, PD_RESETSTYLE = 0x4, PD_CLOSEFIGURE = 0x8,
                PD_BEZIERS = 0x10;
constexpr FLONG LA_GEOMETRIC = 0x1, LA_ALTERNATE = 0x2, LA_STARTGAP = 0x4, LA_STYLED = 0x8;
constexpr ULONG JOIN_ROUND = 0, JOIN_BEVEL = 1, JOIN_MITER = 2;
constexpr ULONG ENDCAP_ROUND = 0, ENDCAP_SQUARE = 1, ENDCAP_BUTT = 2;
constexpr FLONG FP_ALTERNATEMODE = 1, FP_WINDINGMODE = 2;
// A flag tested in flXlate, unlike XO_SRCPALETTE below, which is a selector passed to
// XLATEOBJ_cGetPalette.
constexpr FLONG XO_TABLE = 0x2;
constexpr ULONG XO_SRCPALETTE = 1;
constexpr ULONG GX_IDENTITY = 0, GX_OFFSET = 1, GX_SCALE = 2, GX_GENERAL = 3;
constexpr ULONG PAL_INDEXED = 0x1, PAL_BITFIELDS = 0x2, PAL_RGB = 0x4, PAL_BGR = 0x8;
// An iHatch below this value in DrvRealizeBrush names a standard hatch; otherwise the pattern
// surface describes the brush.
constexpr ULONG HS_DDI_MAX = 6;

// ---- driver functions (as the engine calls them) ----
using PFN_DrvEnableDriver = BOOL (*)(ULONG iEngineVersion, ULONG cj, DRVENABLEDATA* pded);
using PFN_DrvQueryDriverInfo = BOOL (*)(ULONG dwMode, void* pBuffer, ULONG cbBuf, ULONG* pcbNeeded);
using PFN_DrvEnablePDEV = DHPDEV (*)(DEVMODEW* pdm, char16_t* pwszLogAddress, ULONG cPat, HSURF* phsurfPatterns,
                                     ULONG cjCaps, ULONG* pdevcaps, ULONG cjDevInfo, DEVINFO* pdi, HDEV hdev,
                                     char16_t* pwszDeviceName, HANDLE hDriver);
using PFN_DrvCompletePDEV = void (*)(DHPDEV dhpdev, HDEV hdev);
using PFN_DrvDisablePDEV = void (*)(DHPDEV dhpdev);
using PFN_DrvResetPDEV = BOOL (*)(DHPDEV dhpdevOld, DHPDEV dhpdevNew);
using PFN_DrvEnableSurface = HSURF (*)(DHPDEV dhpdev);
using PFN_DrvDisableSurface = void (*)(DHPDEV dhpdev);
using PFN_DrvDisableDriver = void (*)();
using PFN_DrvStartDoc = BOOL (*)(SURFOBJ* pso, char16_t* pwszDocName, ULONG dwJobId);
using PFN_DrvEndDoc = BOOL (*)(SURFOBJ* pso, FLONG fl);
using PFN_DrvStartPage = BOOL (*)(SURFOBJ* pso);
using PFN_DrvSendPage = BOOL (*)(SURFOBJ* pso);
using PFN_DrvEscape = ULONG (*)(SURFOBJ* pso, ULONG iEsc, ULONG cjIn, void* pvIn, ULONG cjOut, void* pvOut);
using PFN_DrvGetGlyphMode = ULONG (*)(DHPDEV dhpdev, FONTOBJ* pfo);
using PFN_DrvRealizeBrush = BOOL (*)(BRUSHOBJ* pbo, SURFOBJ* psoTarget, SURFOBJ* psoPattern, SURFOBJ* psoMask,
                                     XLATEOBJ* pxlo, ULONG iHatch);
using PFN_DrvLineTo = BOOL (*)(SURFOBJ* pso, CLIPOBJ* pco, BRUSHOBJ* pbo, LONG x1, LONG y1, LONG x2, LONG y2,
                               RECTL* prclBounds, MIX mix);
using PFN_DrvStrokePath = BOOL (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo, BRUSHOBJ* pbo,
                                   POINTL* pptlBrushOrg, LINEATTRS* plineattrs, MIX mix);
using PFN_DrvFillPath = BOOL (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, BRUSHOBJ* pbo, POINTL* pptlBrushOrg,
                                 MIX mix, FLONG flOptions);
using PFN_DrvStrokeAndFillPath = BOOL (*)(SURFOBJ* pso, PATHOBJ* ppo, CLIPOBJ* pco, XFORMOBJ* pxo,
                                          BRUSHOBJ* pboStroke, LINEATTRS* plineattrs, BRUSHOBJ* pboFill,
                                          POINTL* pptlBrushOrg, MIX mixFill, FLONG flOptions);
using PFN_DrvBitBlt = BOOL (*)(SURFOBJ* psoTrg, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco, XLATEOBJ* pxlo,
                               RECTL* prclTrg, POINTL* pptlSrc, POINTL* pptlMask, BRUSHOBJ* pbo,
                               POINTL* pptlBrush, ROP4 rop4);
using PFN_DrvCopyBits = BOOL (*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, CLIPOBJ* pco, XLATEOBJ* pxlo, RECTL* prclDest,
                                 POINTL* pptlSrc);
using PFN_DrvStretchBlt = BOOL (*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                   XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                                   RECTL* prclSrc, POINTL* pptlMask, ULONG iMode);
using PFN_DrvStretchBltROP = BOOL (*)(SURFOBJ* psoDest, SURFOBJ* psoSrc, SURFOBJ* psoMask, CLIPOBJ* pco,
                                      XLATEOBJ* pxlo, COLORADJUSTMENT* pca, POINTL* pptlHTOrg, RECTL* prclDest,
                                      RECTL* prclSrc, POINTL* pptlMask, ULONG iMode, BRUSHOBJ* pbo, ROP4 rop4);
using PFN_DrvTextOut = BOOL (*)(SURFOBJ* pso, STROBJ* pstro, FONTOBJ* pfo, CLIPOBJ* pco, RECTL* prclExtra,
                                RECTL* prclOpaque, BRUSHOBJ* pboFore, BRUSHOBJ* pboOpaque, POINTL* pptlOrg,
                                MIX mix);

// ---- engine callbacks (provided by the loading program) ----
HSURF EngCreateDeviceSurface(DHSURF dhsurf, SIZEL sizl, ULONG iFormatCompat);
// Has to follow EngCreateDeviceSurface, as it takes the handle made there.
BOOL EngAssociateSurface(HSURF hsurf, HDEV hdev, FLONG flHooks);
BOOL EngDeleteSurface(HSURF hsurf);
HPALETTE EngCreatePalette(ULONG iMode, ULONG cColors, ULONG* pulColors, FLONG flRed, FLONG flGreen, FLONG flBlue);
BOOL EngDeletePalette(HPALETTE hpal);
// Releases a path obtained from CLIPOBJ_ppoGetPath, which belongs to the driver until then.
void EngDeletePath(PATHOBJ* ppo);
void EngSetLastError(ULONG iError);
ULONG EngGetLastError();
// The memory belongs to the brush, so the driver does not free it.
void* BRUSHOBJ_pvAllocRbrush(BRUSHOBJ* pbo, ULONG cj);
void* BRUSHOBJ_pvGetRbrush(BRUSHOBJ* pbo);
ULONG BRUSHOBJ_ulGetBrushColor(BRUSHOBJ* pbo);
PATHOBJ* CLIPOBJ_ppoGetPath(CLIPOBJ* pco);
void PATHOBJ_vGetBounds(PATHOBJ* ppo, RECTFX* prectfx);
// Call before the first PATHOBJ_bEnum to begin at the start of the path.
void PATHOBJ_vEnumStart(PATHOBJ* ppo);
// FALSE comes with the last batch, which still holds points, so the loop must handle the data
// before it tests the result.
BOOL PATHOBJ_bEnum(PATHOBJ* ppo, PATHDATA* ppd);
// With a null pPal it returns the number of colours, so that the caller can size its buffer for a
// second call.
ULONG XLATEOBJ_cGetPalette(XLATEOBJ* pxlo, ULONG iPal, ULONG cPal, ULONG* pPal);
// Returns one of the GX_ classes, or DDI_ERROR on failure.
ULONG XFORMOBJ_iGetXform(XFORMOBJ* pxo, XFORML* pxform);
BOOL XFORMOBJ_bApplyXform(XFORMOBJ* pxo, ULONG iMode, ULONG cPoints, void* pvIn, void* pvOut);
IFIMETRICS* FONTOBJ_pifi(FONTOBJ* pfo);
XFORMOBJ* FONTOBJ_pxoGetXform(FONTOBJ* pfo);
// The TrueType file of the font, valid while the font object lives; null when there is none.
void* FONTOBJ_pvTrueTypeFontFile(FONTOBJ* pfo, ULONG* pcjFile);
void STROBJ_vEnumStart(STROBJ* pstro);
// The next batch of positions; TRUE while more follow, FALSE with the last, DDI_ERROR on failure.
BOOL STROBJ_bEnumPositionsOnly(STROBJ* pstro, ULONG* pc, GLYPHPOS** ppgpos);
// pptqD must have room for c entries, starting with glyph iFirst.
BOOL STROBJ_bGetAdvanceWidths(STROBJ* pso, ULONG iFirst, ULONG c, POINTQF* pptqD);

} // extern "C"

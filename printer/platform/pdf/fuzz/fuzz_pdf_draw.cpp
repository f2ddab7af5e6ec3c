// A PDF as a print job brings it, drawn: poppler's interpreter through the output device and
// the engine into the render driver, page after page (at most four), on a printer of a
// temporary spool folder. Any input may be refused; none may crash, read out of bounds or
// allocate without bound.
#include "printer/common/PrinterSettings.h"
#include "printer/platform/PrinterHandle.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/engine/LoadedDriver.h"
#include "printer/platform/pdf/PdfJob.h"
#include "printer/platform/pdf/PdfPrinting.h"

#include <fontconfig/fontconfig.h>
#include <sanitizer/lsan_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace {

constexpr int MOST_PAGES = 4;
constexpr const char16_t* PRINTER = u"Letters";

struct Printing {
    std::filesystem::path spoolRoot;
    std::unique_ptr<gdi::LoadedDriver> driver;
    std::optional<prn::PrinterHandle> handle;
};

// Set up once: a spool folder of its own with the printer, and the driver loaded.
Printing& printing()
{
    static Printing* const ready = [] {
        auto* p = new Printing;
        std::string folder = (std::filesystem::temp_directory_path() / "fuzz-pdf-XXXXXX").string();
        if (!::mkdtemp(folder.data()))
            std::abort();
        p->spoolRoot = folder;
        ::setenv("VL_SPOOL_ROOT", folder.c_str(), 1);
        prn::PrinterInfo2 info;
        info.printerName = PRINTER;
        info.driverName = std::u16string(vlprn::DEFAULT_DRIVER_NAME);
        info.printProcessor = std::u16string(vlprn::DEFAULT_PRINT_PROCESSOR);
        if (!prn::Printer::install(info, {}))
            std::abort();
        auto opened = prn::PrinterHandle::open(PRINTER);
        if (!opened)
            std::abort();
        p->handle.emplace(std::move(*opened));
        p->driver = std::make_unique<gdi::LoadedDriver>(VL_RNDDRV_PATH);
        return p;
    }();
    return *ready;
}

} // namespace

// The engine and poppler look fonts up through fontconfig: its configuration is read once,
// before the first input (its parser keeps a pattern it never frees, which is not the
// drawing's leak), and its process-wide state freed at the end.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    {
        __lsan::ScopedDisabler fontconfigSetup;
        FcInit();
    }
    std::atexit(FcFini);
    printing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Printing& p = printing();
    try {
        const pdf::PdfJob document(std::string(reinterpret_cast<const char*>(data), size), "fuzz");
        pdf::PdfPrinting job(*p.driver, *p.handle, pdf::paperDeviceMode(595.276, 841.89));
        const auto id = p.handle->startJob({u"ann", u"Invoice 7", u"NT EMF 1.008", {}});
        if (!id)
            return 0;
        job.startDoc(u"Invoice 7", *id);
        int pages = 0;
        if (job.printPages(document, [&] { return ++pages > MOST_PAGES; }))
            job.endDoc();
    } catch (const std::exception&) {
        // Refused: a PDF that cannot be read or a page the driver will not take.
    }
    // The job's spool data would fill the disk over a run.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(p.handle->printer().folder() / "jobs", error))
        std::filesystem::remove_all(entry.path(), error);
    return 0;
}

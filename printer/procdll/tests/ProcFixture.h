/*
 * Shared ground for the print processor tests: it loads the processor with dlopen and sets up a
 * temporary spool folder for it. A test calls installPrinter() first, then submit() or
 * submitFifo() to queue a job, and then open() to get a processor handle for that job. The calls
 * into the processor go through the function pointers in ProcLib.
 */
#pragma once

#include "printer/common/PrinterSettings.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/WideText.h"
#include "printer/procdll/include/vl_printproc_abi.h"

#include "printer/platform/tests/ScopedEnv.h"
#include "printer/platform/tests/TestFiles.h"
#include "tests/support/TempDir.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace proctest {

// The print processor as the spool host loads it.
struct ProcLib {
    // Must stay the first member: initializers run in declaration order, and each bind() below
    // reads module. RTLD_NOW makes an unresolved function fail here, not in the middle of a test.
    void* module = dlopen(VL_PRINTPROC_PATH, RTLD_NOW | RTLD_LOCAL);
    VL_OpenPrintProcessor_fn open = bind<VL_OpenPrintProcessor_fn>("OpenPrintProcessor");
    VL_PrintDocumentOnPrintProcessor_fn print = bind<VL_PrintDocumentOnPrintProcessor_fn>("PrintDocumentOnPrintProcessor");
    VL_ControlPrintProcessor_fn control = bind<VL_ControlPrintProcessor_fn>("ControlPrintProcessor");
    VL_ClosePrintProcessor_fn close = bind<VL_ClosePrintProcessor_fn>("ClosePrintProcessor");
    VL_EnumPrintProcessorDatatypesW_fn datatypes = bind<VL_EnumPrintProcessorDatatypesW_fn>("EnumPrintProcessorDatatypesW");
    VL_GetPrintProcessorCapabilities_fn capabilities =
        bind<VL_GetPrintProcessorCapabilities_fn>("GetPrintProcessorCapabilities");
    VL_PrintProcessorLastError_fn lastError = bind<VL_PrintProcessorLastError_fn>("VL_PrintProcessorLastError");

    template <class F>
    F bind(const char* name)
    {
        // Null stands for a library that did not load as well as for a missing export.
        return module ? reinterpret_cast<F>(dlsym(module, name)) : nullptr;
    }
};

// A spool folder with one printer, its jobs and the print processor.
struct ProcFixture : ::testing::Test {
    // The order matters: spoolRoot is built from dir's path, and both exist before lib loads the
    // processor.
    testfs::TempDir dir;
    prntest::ScopedEnv spoolRoot{"VL_SPOOL_ROOT", (dir.path() / "spool").string()};
    std::u16string printerName = u"Letters";
    ProcLib lib;

    // Installs the printer as the set-up program would, with `values` on top.
    void installPrinter(std::map<std::u16string, prn::PrinterValue> values = {})
    {
        // A failed ASSERT leaves only this helper; the calling test carries on.
        ASSERT_TRUE(lib.module) << dlerror();
        prn::PrinterInfo2 info;
        info.printerName = printerName;
        info.driverName = std::u16string(vlprn::DEFAULT_DRIVER_NAME);
        info.printProcessor = std::u16string(vlprn::DEFAULT_PRINT_PROCESSOR);
        ASSERT_TRUE(prn::Printer::install(info, values));
    }
    // Needs an installed printer, because the result is dereferenced unchecked.
    prn::Printer printer() const { return *prn::Printer::open(printerName); }
    std::uint32_t submit(const std::string& data, const std::u16string& title = u"Invoice 7")
    {
        auto id = printer().addJob({u"ann", title, u"NT EMF 1.008", {}});
        EXPECT_TRUE(id);
        // The temporary stream closes at the end of the statement, so the data is on file before
        // the id is returned.
        std::ofstream(printer().jobDataPath(*id), std::ios::binary | std::ios::trunc) << data;
        return *id;
    }
    // A job whose data is a FIFO: the test writes it while the processor reads.
    std::uint32_t submitFifo()
    {
        auto id = printer().addJob({u"ann", u"Invoice 7", u"NT EMF 1.008", {}});
        EXPECT_TRUE(id);
        const auto path = printer().jobDataPath(*id);
        // mkfifo fails on a path that exists, so any data file already there has to go first.
        std::filesystem::remove(path);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return *id;
    }
    std::u16string dataName(std::uint32_t id) const { return prn::jobDataName(printerName, id); }

    // Opens the processor on a job as the spooler would.
    void* open(std::uint32_t jobId, const std::u16string& datatype = u"NT EMF 1.008", const void* deviceMode = nullptr)
    {
        const auto job = printer().job(jobId);
        const std::u16string document = job ? job->document : u"";
        // The structure only points at strings owned by this function and its caller, which stay
        // alive until lib.open returns. An unknown job id gives an empty title and the open is
        // still tried.
        VL_PRINTPROCESSOROPENDATA data{deviceMode, datatype.c_str(), u"", document.c_str(), jobId, nullptr,
                                       printerName.c_str()};
        return lib.open(printerName.c_str(), &data);
    }
};

} // namespace proctest

#pragma once

#include "printer/platform/Spooler.h"
#include "printer/platform/tests/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <map>

namespace prntest {

// A spool folder, a ProgramData and a per-user folder of the test's own, with one printer
// "Letters" set up as the system installs it and holding no values.
class SpoolFixture : public ::testing::Test {
protected:
    static prn::PrinterInfo2 installedInfo(std::u16string name = u"Letters")
    {
        prn::PrinterInfo2 info;
        info.printerName = std::move(name);
        info.portName = u"VLPORT:";
        info.driverName = u"VellomarVR6.6.0";
        info.printProcessor = u"VellomarVRProcessor6.6.0";
        return info;
    }
    void SetUp() override { ASSERT_TRUE(prn::Printer::install(installedInfo(), {})); }
    prn::Printer letters() { return prn::Printer::open(u"Letters").value(); }

    testfs::TempDir dir;
    ScopedEnv spool{"VL_SPOOL_ROOT", (dir.path() / "spool").string()};
    ScopedEnv programData{"VL_PROGRAMDATA", (dir.path() / "programdata").string()};
    ScopedEnv localAppData{"VL_LOCALAPPDATA", (dir.path() / "local").string()};
};

} // namespace prntest

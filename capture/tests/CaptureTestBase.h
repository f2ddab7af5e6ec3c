#pragma once

#include "tests/support/capture/CaptureLib.h"
#include "tests/support/capture/CaptureWorld.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace capturetest {

// A test that drives the capture library through its exports, as the printing side
// does, against a CaptureWorld.
class CaptureTest : public ::testing::Test {
protected:
    struct Created {
        int result = 0;
        std::u16string buffer; // the caller's buffer as the library left it
        std::string id;        // the pack id without its prefix
        bool temporary = false;
        std::string db() const { return temporary ? CaptureWorld::TEMP_DB_NAME : CaptureWorld::DB_NAME; }
    };

    // Set in a child process that a test starts with folders of its own.
    static constexpr const char* CHILD_RUN_VARIABLE = "VL_CAPTURE_TEST_CHILD";
    static bool isChildRun();

    static void SetUpTestSuite()
    {
        if (!isChildRun())
            useTemporaryFolders();
    }

    // Starts the world, then loads the library (which names the log).
    void start(WorldSetup setup = {});
    void TearDown() override;

    Created create(const std::u16string& docName, const std::u16string& cfgId = u"");
    int add(const std::string& page);
    int close(int pageCount, const std::vector<unsigned>& shared = {});

    // Distinct page bytes for page number n.
    static std::string pageBytes(int n);
    std::optional<Ipc::PackInfo> stored(const Created& created) const;
    std::string logged() const { return log_ ? log_->text() : std::string(); }

    std::optional<CaptureWorld> world_;
    std::optional<CaptureLib> lib_;
    std::optional<vltest::LogTail> log_;
};

} // namespace capturetest

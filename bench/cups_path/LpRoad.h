#pragma once
// The whole Linux print road for the bench: a private print server with the "Vellomar" queue
// added by vl_cups_queue, the capture world (VLDBServer and the service stand-in), and lp run
// as the user nobody. Needs root, cupsd, the account nobody and a build folder other users can
// reach; the constructor throws saying which is missing.

#include "tests/support/TempDir.h"

#include <filesystem>
#include <memory>
#include <string>

namespace capturetest {
class CaptureWorld;
}
namespace testcups {
class PrivateCupsd;
}

namespace benchcups {

class LpRoad {
public:
    LpRoad();
    ~LpRoad();
    LpRoad(const LpRoad&) = delete;
    LpRoad& operator=(const LpRoad&) = delete;

    // Prints the file with lp and waits until its mailing of `pages` pages is stored (at most
    // two minutes; throws past that). Seconds from lp's start to the stored mailing.
    double printAndWait(const std::filesystem::path& file, int pages);

    const std::filesystem::path& folder() const { return dir_.path(); }

private:
    testfs::TempDir dir_;
    unsigned uid_ = 0, gid_ = 0;
    std::string queue_ = "Vellomar";
    std::unique_ptr<capturetest::CaptureWorld> world_;
    std::unique_ptr<testcups::PrivateCupsd> server_;
};

} // namespace benchcups

/*
 * Drives uploads of a 10-byte file against the simulator, with faults that cut, refuse, reject or
 * hold an attempt. After a failure the request asks its progress callback whether to go on, waits
 * in steps, asks the position callback where the server stands and sends the rest. The tests steer
 * it through these two callbacks and a replaced wait function, so a back-off of many seconds costs
 * no time. Results are read from the journal, which gets an entry per attempt, and from the bytes
 * the simulator stored.
 */
#include "shared/inet/ThreadInet.h"
#include "shared/inet/UploadFileRequest.h"
#include "shared/inet/tests/InetTestSupport.h"

#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>

namespace {

using namespace inettest;
using Inet::UploadFileRequest;
using vlopsim::Fault;

class UploadTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        Inet::ThreadInet::inst().init(directCfg(sim.baseUrl()), {true, false, false});
        // VL_PROGRAMDATA must be set in the environment of the tests; the random folder name keeps
        // runs apart.
        dir = boost::filesystem::path(std::getenv("VL_PROGRAMDATA")) / boost::filesystem::unique_path("up-%%%%%%");
        boost::filesystem::create_directories(dir);
        file = dir / "data.bin";
        // The temporary stream closes at the end of this statement, so the 10 bytes are in the
        // file before a request opens it.
        std::ofstream(file.string(), std::ios::binary) << "0123456789";
    }
    void TearDown() override
    {
        Inet::threadShutdown();
        boost::filesystem::remove_all(dir);
    }

    // A request whose waits are counted instead of slept.
    std::unique_ptr<UploadFileRequest> request(UploadFileRequest::ProgressFn progress,
                                               UploadFileRequest::PositionFn position)
    {
        auto req = std::make_unique<UploadFileRequest>(sim.baseUrl() + "up/f", file, std::move(progress),
                                                       std::move(position));
        // A wait of 2 s shows up as 1 step and one of 4 s as 3; waitSteps adds up over all
        // requests of a test.
        req->setWaitFunction([this](std::chrono::milliseconds step) {
            EXPECT_EQ(step.count(), 999);
            ++waitSteps;
        });
        return req;
    }
    UploadFileRequest::PositionFn serverPosition()
    {
        return [this] { return sim.uploadedSize("/up/f"); };
    }

    vlopsim::OpSim sim{{}};
    boost::filesystem::path dir, file;
    int waitSteps = 0;
};

TEST_F(UploadTest, ResumesFromTheServersPosition)
{
    // The server keeps 4 bytes and drops the connection, so the second attempt starts at 4 and
    // sends 10 - 4 = 6 bytes.
    sim.pushFault({.kind = Fault::Kind::CutPut, .cutAfter = 4});
    auto req = request([](std::uint64_t, std::uint64_t) { return true; }, serverPosition());
    req->make();

    EXPECT_EQ(sim.uploaded("/up/f"), "0123456789");
    const auto journal = sim.journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[0].headers.count("content-range"), 0u);
    EXPECT_EQ(journal[1].headers.at("content-range"), "bytes 4-10/10");
    EXPECT_EQ(journal[1].bodySize, 6u);
    EXPECT_EQ(waitSteps, 1) << "first wait: 2 s, one step";
}

TEST_F(UploadTest, WithoutPositionCallbackResumesAfterWhatWasSent)
{
    // The server drops the first attempt after reading all 10 bytes, so nothing is left
    // to send: the second attempt sends the range's end and no bytes.
    sim.pushFault({.kind = Fault::Kind::Refuse});
    auto req = request([](std::uint64_t, std::uint64_t) { return true; }, nullptr);
    req->make();
    const auto journal = sim.journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1].headers.at("content-range"), "bytes 10-10/10");
    EXPECT_EQ(journal[1].bodySize, 0u);
}

TEST_F(UploadTest, BackOffDoublesAndStartsAgainAfterProgress)
{
    // Six faults are queued in all, so the seventh attempt is the one that completes.
    for (int i = 0; i < 4; ++i)
        sim.pushFault({.kind = Fault::Kind::CutPut, .cutAfter = 0});
    sim.pushFault({.kind = Fault::Kind::CutPut, .cutAfter = 3});
    sim.pushFault({.kind = Fault::Kind::CutPut, .cutAfter = 0});
    std::vector<int> waits;
    int lastTotal = 0;
    auto req = request(
        [&](std::uint64_t, std::uint64_t) { return true; },
        [&] {
            // The position is asked after each wait, so the steps added since the last call are
            // the length of that one wait.
            waits.push_back(waitSteps - lastTotal);
            lastTotal = waitSteps;
            return sim.uploadedSize("/up/f");
        });
    req->make();
    // Steps of 999 ms: 2^n - 1 for n = 1..5, then after the attempt that moved the
    // server to 3 bytes the count starts again from 2 s.
    EXPECT_EQ(waits, (std::vector<int>{1, 3, 7, 15, 31, 1}));
    EXPECT_EQ(sim.uploaded("/up/f"), "0123456789");
    // 2^10 = 1024 s is used as it is, while 2^11 = 2048 s is over the cap of 1800. The last count
    // is far too large to work as a power of two and still has to give the cap.
    EXPECT_EQ(UploadFileRequest::retryWaitSecs(10), 1024u);
    EXPECT_EQ(UploadFileRequest::retryWaitSecs(11), 1800u);
    EXPECT_EQ(UploadFileRequest::retryWaitSecs(4000000000u), 1800u);
}

TEST_F(UploadTest, CancelPaths)
{
    // Progress reports at position 0 come from the first read (before the server has
    // journaled anything), then from the failed attempt, then before each wait step.
    auto afterFailure = [this](int allowed) {
        return [this, allowed, calls = 0](std::uint64_t done, std::uint64_t) mutable {
            // The order matters: calls grows only when done is 0 and the journal has an entry, so
            // reports from before the failure use up no permission. With allowed = 1 the report of
            // the failure gets a yes and the next one, before the first wait step, gets a no.
            return done != 0 || sim.journal().empty() || ++calls <= allowed;
        };
    };

    // No at the failure itself: the upload ends with that failure.
    sim.pushFault({.kind = Fault::Kind::Status, .status = 503});
    try {
        request(afterFailure(0), serverPosition())->make();
        ADD_FAILURE();
    } catch (const Inet::Exc& e) {
        EXPECT_STREQ(e.what(), "Internet request failed with invalid http status 503");
    }

    // Yes at the failure, no before the first wait step.
    sim.clearJournal();
    // The journal has to be empty again by now, or the reports of this request's first read would
    // count as well.
    sim.pushFault({.kind = Fault::Kind::Status, .status = 503});
    try {
        request(afterFailure(1), serverPosition())->make();
        ADD_FAILURE();
    } catch (const Inet::Exc& e) {
        EXPECT_STREQ(e.what(), "Upload retry cancelled");
    }
    EXPECT_EQ(waitSteps, 0);
    EXPECT_EQ(sim.journal().size(), 1u) << "nothing sent after the cancel";
}

TEST_F(UploadTest, AStopEndsAnAttemptTheServerHolds)
{
    // Every byte is sent before the server goes silent: only the stall is left to
    // notice the stop.
    using namespace std::chrono_literals;
    sim.pushFault({.kind = Fault::Kind::Hold, .delay = 20s});
    // Atomic because the stopper writes it while the upload reads it. stopAt can be a plain
    // variable, as it is read only after join.
    std::atomic<bool> stop{false};
    std::chrono::steady_clock::time_point stopAt;
    std::thread stopper([&] {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (sim.heldCount() == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        stopAt = std::chrono::steady_clock::now();
        stop = true;
    });
    auto req = request([&](std::uint64_t, std::uint64_t) { return !stop; }, serverPosition());
    EXPECT_THROW(req->make(), Inet::Exc);
    // Taken before join, so that the time measured is the upload's alone.
    const auto ended = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_LT(ended - stopAt, 1500ms) << "a stop ends a held attempt within about a second";
    sim.releaseHeld();
}

TEST_F(UploadTest, ServerPositionBeyondTheFileIsIgnored)
{
    sim.pushFault({.kind = Fault::Kind::CutPut, .cutAfter = 4});
    int asked = 0;
    // The server did receive 4 bytes, but the answer 11 lies beyond the 10-byte file, so the
    // second attempt starts at 0 and sends all 10 bytes again.
    auto req = request([](std::uint64_t, std::uint64_t) { return true; },
                       [&]() -> std::uint64_t { return ++asked == 1 ? 11 : UploadFileRequest::kUnknownPos; });
    req->make();
    const auto journal = sim.journal();
    ASSERT_EQ(journal.size(), 2u);
    EXPECT_EQ(journal[1].headers.count("content-range"), 0u) << "the position stayed at 0";
    EXPECT_EQ(journal[1].bodySize, 10u);
}

TEST_F(UploadTest, UnreadableOrEmptyFilesAreRefused)
{
    const auto empty = dir / "empty.bin";
    std::ofstream(empty.string()).close();
    struct Case {
        boost::filesystem::path path;
        const char* error;
    } cases[] = {
        {dir / "missing.bin", "Failed to open local file for reading"},
        {empty, "Empty local file"},
        {dir, "Failed to open local file for reading"},
    };
    for (const auto& c : cases) {
        try {
            // The constructor itself refuses the file, so no request is ever made and the journal
            // stays empty.
            UploadFileRequest req(sim.baseUrl() + "x", c.path, nullptr, nullptr);
            ADD_FAILURE() << c.path;
        } catch (const Inet::Exc& e) {
            EXPECT_STREQ(e.what(), c.error) << c.path;
        }
    }
    EXPECT_TRUE(sim.journal().empty());
}

} // namespace

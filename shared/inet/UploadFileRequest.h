#pragma once

#include "shared/inet/Request.h"

#include <boost/filesystem/path.hpp>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>

namespace Inet {

// A PUT of a local file that resumes and retries until it succeeds or its caller stops
// it. An attempt after the first sends "Content-Range: bytes <position>-<size>/<size>"
// and the bytes from the position on, where the position is what the server already
// holds (from the position callback, else what the failed attempts sent).
//
// Between attempts it waits min(2^n, 1800) seconds in steps of 999 ms, asking the
// progress callback before each step; n counts failures since the server's position
// last moved forward. The wait is a thread interruption point. While an attempt is
// stalled (nothing to send, or the server silent) the progress callback is asked
// every kStallAsk at the latest, so a stop ends even a held request within a second.
// By itself the request never gives up; a caller that bounds the attempts says so
// through the progress callback, the failure hook, or an exception of its own from the
// position callback (any but Inet::Exc leaves the request).
class UploadFileRequest : public RequestI {
public:
    // (bytes done, file size) -> false stops the upload.
    using ProgressFn = std::function<bool(std::uint64_t done, std::uint64_t total)>;
    // The number of bytes the server holds, or kUnknownPos when it cannot tell.
    using PositionFn = std::function<std::uint64_t()>;
    // Sleeps one step of the back-off; tests substitute their own clock.
    using WaitFn = std::function<void(std::chrono::milliseconds)>;
    // Hears each failed attempt (once the progress callback said go on); false ends the
    // upload with that attempt's error.
    using FailureFn = std::function<bool(const Exc& failure)>;

    static constexpr std::uint64_t kUnknownPos = ~std::uint64_t(0);
    static constexpr std::uint32_t kMaxWaitSecs = 1800;
    static constexpr std::chrono::milliseconds kWaitStep{999};
    static constexpr std::chrono::milliseconds kStallAsk{250};

    // Throws Inet::Exc "Failed to open local file for reading" or "Empty local file".
    UploadFileRequest(std::string url, const boost::filesystem::path& file, ProgressFn progress,
                      PositionFn position);

    void setWaitFunction(WaitFn wait) { wait_ = std::move(wait); }
    void setFailureHook(FailureFn hook) { failed_ = std::move(hook); }

    // Seconds waited before attempt n + 1: min(2^n, 1800).
    static std::uint32_t retryWaitSecs(std::uint32_t n);

protected:
    const char* reqType() const override { return "PUT"; }
    void prepare(ThreadInet& inet) override;
    void execute(ThreadInet& inet) override;
    void cleanup(ThreadInet& inet) override;

private:
    static std::size_t curlReadCallback(char* buffer, std::size_t size, std::size_t count, void* userp);
    static int curlXferInfoCallback(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    bool askProgress(std::uint64_t done);
    void updateUploadPos(ThreadInet& inet, std::uint32_t& n);
    void prepareForAnotherTry(ThreadInet& inet, std::uint32_t& n);

    std::uint64_t position_ = 0;
    ProgressFn progress_;
    PositionFn positionFn_;
    WaitFn wait_;
    FailureFn failed_;
    std::ifstream file_;
    std::uint64_t size_ = 0;
    std::uint64_t readPos_ = 0;
    std::chrono::steady_clock::time_point lastAsked_{};
};

} // namespace Inet

/*
 * Sends a local file by PUT and carries on after failures. execute loops over the attempts; after
 * a failed one prepareForAnotherTry waits, has updateUploadPos work out where to resume, and sets
 * the handle and the file stream to that point. position_ is where the current attempt starts and
 * readPos_ is the next byte to hand to libcurl, so the two must agree when an attempt begins.
 * libcurl calls the read and progress callbacks on the thread that runs the transfer, so these
 * fields need no lock.
 */
#include "shared/inet/UploadFileRequest.h"

#include "shared/foundation/Log.h"

#include <boost/thread/thread.hpp>

namespace Inet {

UploadFileRequest::UploadFileRequest(std::string url, const boost::filesystem::path& file, ProgressFn progress,
                                     PositionFn position)
    : RequestI(std::move(url)),
      progress_(std::move(progress)),
      positionFn_(std::move(position)),
      wait_([](std::chrono::milliseconds step) { boost::this_thread::sleep_for(boost::chrono::milliseconds(step.count())); })
{
    // Opening at the end makes tellg below return the size.
    file_.open(file.string(), std::ios::binary | std::ios::ate);
    if (!file_)
        throw Exc("Failed to open local file for reading", 0);
    const std::streamoff end = file_.tellg();
    if (end < 0)
        throw Exc("Failed to open local file for reading", 0);
    size_ = static_cast<std::uint64_t>(end);
    if (size_ == 0)
        throw Exc("Empty local file", 0);
    file_.seekg(0);
    // A folder opens as a stream on Linux but cannot be read.
    if (!file_ || file_.peek() == std::ifstream::traits_type::eof())
        throw Exc("Failed to open local file for reading", 0);
}

// n = 1 gives 2 s, n = 10 gives 1024 s, and from n = 11 (2048) the cap applies. Testing n first
// also avoids a shift by 32 or more, which is undefined.
std::uint32_t UploadFileRequest::retryWaitSecs(std::uint32_t n)
{
    return n >= 11 ? kMaxWaitSecs : std::min<std::uint32_t>(1u << n, kMaxWaitSecs);
}

void UploadFileRequest::prepare(ThreadInet& inet)
{
    RequestI::prepare(inet);
    CURL* curl = inet.handle();
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L));
    // Announces the bytes that remain: a 1000-byte file resumed at 400 gives 600.
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size_ - position_)));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_READDATA, this));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_READFUNCTION, curlReadCallback));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, curlXferInfoCallback));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L));
    lastAsked_ = std::chrono::steady_clock::now();
    if (position_ > 0)
        inet.appendHeader("Content-Range: bytes " + std::to_string(position_) + "-" + std::to_string(size_) + "/" +
                          std::to_string(size_));
}

// The thread's handle outlives this request, so the callbacks and the pointers to this object must
// come off it. updateUploadPos calls this between attempts too, where resetHeaders drops the old
// Content-Range before prepare adds a new one.
void UploadFileRequest::cleanup(ThreadInet& inet)
{
    CURL* curl = inet.handle();
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_UPLOAD, 0L));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_READDATA, nullptr));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_READFUNCTION, nullptr));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, nullptr));
    inet.chkCurlRes(curl_easy_setopt(curl, CURLOPT_XFERINFODATA, nullptr));
    inet.resetHeaders();
    RequestI::cleanup(inet);
}

bool UploadFileRequest::askProgress(std::uint64_t done)
{
    lastAsked_ = std::chrono::steady_clock::now();
    return progress_(done, size_);
}

int UploadFileRequest::curlXferInfoCallback(void* userp, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // libcurl calls this at least once a second, also while nothing moves; the read
    // callback asks whenever bytes go out, so this one asks only when that has not
    // happened for a while.
    auto* req = static_cast<UploadFileRequest*>(userp);
    if (std::chrono::steady_clock::now() - req->lastAsked_ < kStallAsk)
        return 0;
    return req->askProgress(req->readPos_) ? 0 : 1;
}

std::size_t UploadFileRequest::curlReadCallback(char* buffer, std::size_t size, std::size_t count, void* userp)
{
    auto* req = static_cast<UploadFileRequest*>(userp);
    if (!req->askProgress(req->readPos_))
        return CURL_READFUNC_ABORT;
    const std::uint64_t left = req->size_ - req->readPos_;
    const std::uint64_t asked = static_cast<std::uint64_t>(size) * count;
    const std::uint64_t want = left < asked ? left : asked;
    // Zero tells libcurl that the body is complete; a resume at the file's very end gets here on
    // the first call.
    if (want == 0)
        return 0;
    req->file_.read(buffer, static_cast<std::streamsize>(want));
    // A short read means the file no longer yields the size taken in the constructor, so the
    // announced length cannot be met.
    if (static_cast<std::uint64_t>(req->file_.gcount()) != want) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Internet call failed to read the local input file!" << std::endl;
        return CURL_READFUNC_ABORT;
    }
    req->readPos_ += want;
    return static_cast<std::size_t>(want);
}

void UploadFileRequest::execute(ThreadInet& inet)
{
    std::uint32_t n = 0;
    for (;;) {
        try {
            RequestI::execute(inet);
            progress_(size_, size_);
            return;
        } catch (const Exc& e) {
            // Once the progress callback says stop, the failure hook is not asked. Either refusal
            // passes the attempt's own error to the caller; with no hook set, the upload goes on.
            if (!progress_(position_, size_) || (failed_ && !failed_(e)))
                throw;
            Log::Lock lock(LogPriority::Warning);
            lock.logStreamLine() << "File upload attempt failed, but may try/continue again. Error: " << e.what()
                                 << std::endl;
        }
        ++n;
        prepareForAnotherTry(inet, n);
    }
}

void UploadFileRequest::prepareForAnotherTry(ThreadInet& inet, std::uint32_t& n)
{
    for (;;) {
        const std::uint32_t wait = retryWaitSecs(n);
        if (g_LogVerbose) {
            Log::Lock lock(LogPriority::Trace);
            lock.logStreamLine() << "File upload will be attempted again after about " << wait << "secs" << std::endl;
        }
        for (std::uint32_t step = 1; step < wait; ++step) {
            // This throw lies outside the try block below and the one in execute, so it ends the
            // upload.
            if (!progress_(position_, size_))
                throw Exc("Upload retry cancelled", 0);
            wait_(kWaitStep);
        }
        try {
            // The order matters: the cleanup inside updateUploadPos would undo prepare, and
            // prepare needs the new position_ for the length and the header.
            updateUploadPos(inet, n);
            prepare(inet);
            // A short read leaves the stream's fail bit set, and seekg would then fail.
            file_.clear();
            file_.seekg(static_cast<std::streamoff>(position_));
            if (!file_)
                throw Exc("Failed to seek in the local input file", 0);
            readPos_ = position_;
            return;
        } catch (const Exc& e) {
            ++n;
            if (g_LogVerbose) {
                Log::Lock lock(LogPriority::Trace);
                lock.logStreamLine() << "File upload could not prepare for another try, will try again later. "
                                     << e.what() << std::endl;
            }
        }
    }
}

void UploadFileRequest::updateUploadPos(ThreadInet& inet, std::uint32_t& n)
{
    cleanup(inet);
    std::uint64_t next = position_;
    if (positionFn_) {
        const std::uint64_t answer = positionFn_();
        // A position beyond the file's end cannot be true; taken as unknown, it keeps the
        // old position instead of a wrapped-around transfer size.
        if (answer != kUnknownPos && answer <= size_)
            next = answer;
    } else {
        // libcurl counts the bytes of the last transfer alone, so they are added to where it
        // began: 400 plus 250 sent gives 650.
        curl_off_t sent = 0;
        inet.chkCurlRes(curl_easy_getinfo(inet.handle(), CURLINFO_SIZE_UPLOAD_T, &sent));
        if (sent > 0)
            next = std::min<std::uint64_t>(position_ + static_cast<std::uint64_t>(sent), size_);
    }
    // Only an advance resets the back-off. A lower answer is still taken: from 400, an answer of
    // 300 moves back to 300 and leaves n alone.
    if (next > position_)
        n = 0;
    position_ = next;
}

} // namespace Inet

/*
 * Turns one entry's stored or deflated bytes, pulled in chunks from a callback, into its original
 * bytes while counting down the declared size and updating a CRC-32. Callers repeat read() until
 * it returns 0 and then ask complete(), because read() itself never compares the checksum. Stored
 * data uses the zlib stream's input fields too, as its cursor into the input buffer.
 */
#include "shared/foundation/UnzipEntryReader.h"

#include "shared/foundation/Crc32.h"

#include <algorithm>
#include <stdexcept>

namespace Compress::detail {
namespace {

constexpr unsigned kInputChunk = 65536;
constexpr int kStored = 0;
constexpr int kDeflated = 8;

} // namespace

EntryReader::EntryReader(int method, std::uint64_t size, std::uint32_t crc, Source source, void* context)
    : method_(method), remaining_(size), expectedCrc_(crc), source_(source), context_(context), input_(kInputChunk)
{
    if (method_ != kStored && method_ != kDeflated)
        throw std::invalid_argument("unsupported compression method");
    if (method_ == kDeflated) {
        // Negative window bits select raw deflate, since zip entries carry no zlib header or
        // trailer.
        if (inflateInit2(&stream_, -MAX_WBITS) != Z_OK)
            throw std::runtime_error("inflate cannot start");
        inflating_ = true;
    }
}

EntryReader::~EntryReader()
{
    if (inflating_)
        inflateEnd(&stream_);
}

// Call only when avail_in is 0: the refill overwrites the buffer from its start, so unread bytes
// would be lost.
bool EntryReader::fillInput()
{
    const int got = source_(context_, input_.data(), kInputChunk);
    if (got < 0)
        throw std::runtime_error("archive read error");
    stream_.next_in = input_.data();
    stream_.avail_in = static_cast<uInt>(got);
    return got > 0;
}

std::size_t EntryReader::read(unsigned char* out, std::size_t want)
{
    // The 1 GiB cap keeps the count within zlib's 32-bit avail_out; a larger request gets fewer
    // bytes back.
    want = static_cast<std::size_t>(std::min<std::uint64_t>({want, remaining_, 0x40000000u}));
    if (want == 0)
        return 0;
    std::size_t produced = 0;
    if (method_ == kStored) {
        while (produced < want) {
            if (stream_.avail_in == 0 && !fillInput())
                throw std::runtime_error("entry ends early");
            const std::size_t take = std::min<std::size_t>(want - produced, stream_.avail_in);
            std::copy_n(stream_.next_in, take, out + produced);
            stream_.next_in += take;
            stream_.avail_in -= static_cast<uInt>(take);
            produced += take;
        }
    } else {
        stream_.next_out = out;
        stream_.avail_out = static_cast<uInt>(want);
        while (stream_.avail_out > 0) {
            if (streamEnded_ || !inflateStep())
                throw std::runtime_error("entry ends early");
        }
        produced = want;
    }
    crc_ = Compress::crc32(crc_, out, produced);
    remaining_ -= produced;
    return produced;
}

bool EntryReader::complete()
{
    if (remaining_ != 0 || crc_ != expectedCrc_)
        return false;
    if (method_ == kStored)
        return true;
    // The deflate stream must end exactly here, not carry more data than declared.
    unsigned char probe;
    // The last byte can be out before inflate has met the end marker, and an empty deflated entry
    // has consumed no input yet. One spare output byte lets inflate finish; if it gets filled, the
    // entry holds more than declared.
    while (!streamEnded_) {
        stream_.next_out = &probe;
        stream_.avail_out = 1;
        if (!inflateStep() || stream_.avail_out == 0)
            return false;
    }
    return true;
}

bool EntryReader::inflateStep()
{
    bool sourceDone = false;
    if (stream_.avail_in == 0)
        sourceDone = !fillInput();
    // Inflate may still hold output when all input is consumed, so an exhausted
    // source counts only once inflate can make no more progress.
    const int rc = inflate(&stream_, Z_NO_FLUSH);
    if (rc == Z_STREAM_END) {
        streamEnded_ = true;
        return true;
    }
    // Z_BUF_ERROR is not damage, only a call that made no progress.
    if (rc == Z_BUF_ERROR)
        return !sourceDone;
    if (rc != Z_OK)
        throw std::runtime_error("damaged data");
    return true;
}

} // namespace Compress::detail

// The page-data codec: PageSaverI::zipDbData and PageLoaderI::unzipDbData.
#include "servicelib/container/LittleEndian.h"
#include "servicelib/container/PageDataFormat.h"
#include "servicelib/container/PageLoaderI.h"
#include "servicelib/container/PageSaverI.h"
#include "shared/foundation/Log.h"

#include <zlib.h>

#include <cstring>

// Output is the three letters, the plain size and the zlib stream. Empty input is valid and still
// gives a header and a short stream, so an empty result means failure.
SharedMemBuffer PageSaverI::zipDbData(const void* data, std::size_t size)
{
    // The decoder refuses a stored size past this bound: a page the encoder wrote over
    // it could never be read back.
    if (size > pagedata::kMaxStoredSize) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Failed to compress data for db. Size " << size << " is too large" << std::endl;
        return {};
    }
    // The bound is zlib's worst case for this size, so compress2 cannot run out of room; packed
    // goes in as that capacity and comes back as the length written.
    const uLong bound = compressBound(static_cast<uLong>(size));
    SharedMemBuffer out = SharedMemBuffer::allocate(bound + pagedata::kHeaderSize);
    std::memcpy(out.data(), pagedata::kMagic, pagedata::kMagicSize);
    le::putU64(out.data() + pagedata::kSizeOffset, size);

    uLongf packed = bound;
    const int rc = compress2(out.data() + pagedata::kHeaderSize, &packed, static_cast<const Bytef*>(data),
                             static_cast<uLong>(size), pagedata::kCompressionLevel);
    if (rc != Z_OK) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Failed to compress data for db" << std::endl;
        return {};
    }
    // Cuts off the unused part of the bound: 500 packed bytes leave a buffer of 511.
    out.setSize(packed + pagedata::kHeaderSize);
    return out;
}

SharedMemBuffer PageSaverI::zipDbData(const SharedMemBuffer& data) { return zipDbData(data.data(), data.size()); }

SharedMemBuffer PageLoaderI::unzipDbData(const SharedMemBuffer& data)
{
    // Size is tested before memcmp so that buffers under three bytes, the empty one included, are
    // not read past their end; they pass through as uncompressed pages.
    if (data.size() < pagedata::kMagicSize || std::memcmp(data.data(), pagedata::kMagic, pagedata::kMagicSize) != 0)
        return data;
    if (data.size() < pagedata::kHeaderSize) {
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << "Failed to decompress data from db. Size too small" << std::endl;
        return {};
    }

    // The header is outside input: its size is believed only as far as the stream
    // behind it could possibly expand.
    const std::uint64_t compressed = data.size() - pagedata::kHeaderSize;
    const std::uint64_t stored = le::getU64(data.data() + pagedata::kSizeOffset);
    if (stored > pagedata::kMaxStoredSize) {
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << "Failed to decompress data from db. Stored size " << stored << " is too large"
                             << std::endl;
        return {};
    }
    // For 100 bytes of stream the limit is 100 * 1032 + 1024 = 104224.
    if (stored > pagedata::maxPlausibleSize(compressed)) {
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << "Failed to decompress data from db" << std::endl;
        return {};
    }

    SharedMemBuffer out = SharedMemBuffer::allocate(stored);
    // stored is at most 256 MiB here, so the cast keeps its value even where uLongf has 32 bits.
    uLongf produced = static_cast<uLongf>(stored);
    const int rc = uncompress(out.data(), &produced, data.data() + pagedata::kHeaderSize, static_cast<uLong>(compressed));
    if (rc != Z_OK) {
        Log::Lock lock(LogPriority::Warning);
        lock.logStreamLine() << "Failed to decompress data from db" << std::endl;
        return {};
    }
    // uncompress fails when the stream holds more than stored bytes or its checksum is wrong, but
    // not when it holds fewer, so the size is taken from produced.
    out.setSize(produced);
    return out;
}

#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

namespace Compress::detail {

// Decompresses one zip entry whose raw (still compressed) bytes come from minizip, and
// checks its length and CRC-32 itself. The system's minizip misreads Zip64 sizes on
// 64-bit Linux, so the entry's true size and CRC are handed in by the caller.
//
// Pull reader: `source` fills a buffer with compressed bytes and returns the count
// (0 at the end, negative on error).
class EntryReader {
public:
    using Source = int (*)(void* context, unsigned char* buffer, unsigned count);

    // method: 0 (stored) or 8 (deflated). Throws std::invalid_argument for any other.
    EntryReader(int method, std::uint64_t size, std::uint32_t crc, Source source, void* context);
    ~EntryReader();
    EntryReader(const EntryReader&) = delete;
    EntryReader& operator=(const EntryReader&) = delete;

    // Produces up to `want` bytes; never more than the entry's size in total. Returns 0
    // only at the entry's end. Throws std::runtime_error when the data is damaged or
    // ends early.
    std::size_t read(unsigned char* out, std::size_t want);

    // True when the whole entry was produced, nothing follows it and its CRC-32 matches.
    bool complete();

private:
    bool fillInput();
    // One inflate call; false when no progress is possible because the input is exhausted.
    bool inflateStep();

    int method_;
    std::uint64_t remaining_;
    std::uint32_t expectedCrc_;
    std::uint32_t crc_ = 0;
    Source source_;
    void* context_;
    z_stream stream_{};
    bool inflating_ = false;
    bool streamEnded_ = false;
    std::vector<unsigned char> input_;
};

} // namespace Compress::detail

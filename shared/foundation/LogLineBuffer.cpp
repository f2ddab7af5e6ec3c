/*
 * Streamed text collects in one string that serves as the put area. Both write paths reserve room
 * before storing. A flush hands the text to the sink and rewinds, keeping the grown storage.
 */
#include "shared/foundation/LogLineBuffer.h"

#include <cstring>

namespace {
constexpr std::size_t kInitialCapacity = 512;
}

LogLineBuffer::LogLineBuffer(Sink sink) : sink_(std::move(sink)), storage_(kInitialCapacity, '\0')
{
    setp(storage_.data(), storage_.data() + storage_.size());
}

void LogLineBuffer::discard() { setp(storage_.data(), storage_.data() + storage_.size()); }

void LogLineBuffer::reserve(std::size_t extra)
{
    std::size_t used = static_cast<std::size_t>(pptr() - pbase());
    if (storage_.size() - used >= extra)
        return;
    // With 500 of 512 bytes used and 600 more wanted, 1024 leaves only 524, so capacity becomes
    // 2048.
    std::size_t capacity = storage_.size() * 2;
    while (capacity - used < extra)
        capacity *= 2;
    storage_.resize(capacity);
    // The resize may have moved the storage, and setp puts the write position back at the start,
    // so the saved count must restore it.
    setp(storage_.data(), storage_.data() + storage_.size());
    advance(used);
}

void LogLineBuffer::advance(std::size_t n)
{
    // pbump takes an int; lines of 1 GiB and more move in steps.
    while (n > 0) {
        int step = n > 0x40000000 ? 0x40000000 : static_cast<int>(n);
        pbump(step);
        n -= static_cast<std::size_t>(step);
    }
}

LogLineBuffer::int_type LogLineBuffer::overflow(int_type ch)
{
    if (traits_type::eq_int_type(ch, traits_type::eof()))
        return traits_type::not_eof(ch);
    reserve(1);
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
    return ch;
}

std::streamsize LogLineBuffer::xsputn(const char* data, std::streamsize count)
{
    if (count <= 0)
        return 0;
    std::size_t n = static_cast<std::size_t>(count);
    reserve(n);
    std::memcpy(pptr(), data, n);
    advance(n);
    return count;
}

int LogLineBuffer::sync()
{
    if (hasPending()) {
        std::string_view line = pending();
        sink_(line.data(), line.size());
        // Runs only once the sink has returned; if it throws, the text stays pending.
        discard();
    }
    return 0;
}

#pragma once

// Byte helpers of the container tests; folders and whole files come from the shared
// test support.
#include "shared/foundation/SharedMemBuffer.h"
#include "shared/foundation/tests/ProcessRunner.h"

#include <cstdint>
#include <string>

using testsupport::readFile;
using testsupport::TempDir;
using testsupport::writeFile;

inline SharedMemBuffer bufferOf(const std::string& bytes) { return SharedMemBuffer::copyOf(bytes.data(), bytes.size()); }

inline std::string textOf(const SharedMemBuffer& buffer)
{
    return buffer.empty() ? std::string() : std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

// Bytes that deflate cannot shrink much, reproducible from the seed.
inline std::string noiseBytes(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    unsigned state = seed * 2654435761u + 1;
    for (char& c : bytes) {
        state = state * 1664525u + 1013904223u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

inline std::string u64le(std::uint64_t value)
{
    std::string bytes(8, '\0');
    for (int i = 0; i < 8; ++i)
        bytes[i] = static_cast<char>(value >> (8 * i));
    return bytes;
}

#pragma once

// Small file helpers of the container tests: a temporary folder removed at the end, and
// whole-file reads and writes.
#include "servicelib/container/SharedMemBuffer.h"

#include <boost/filesystem.hpp>

#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

class TempDir {
public:
    TempDir()
    {
        path_ = boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("vl-container-%%%%-%%%%");
        boost::filesystem::create_directories(path_);
    }
    ~TempDir()
    {
        boost::system::error_code ignored;
        boost::filesystem::remove_all(path_, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    boost::filesystem::path file(const std::string& name) const { return path_ / name; }

private:
    boost::filesystem::path path_;
};

inline std::string readFile(const boost::filesystem::path& file)
{
    std::ifstream in(file.string(), std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const boost::filesystem::path& file, const std::string& bytes)
{
    std::ofstream out(file.string(), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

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

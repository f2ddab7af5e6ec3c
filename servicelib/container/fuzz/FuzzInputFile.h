#pragma once

// The file a fuzz target hands its input to, for readers that only take a path: one
// temporary file per process, made at start, rewritten for each input and removed at exit.
// Any failure aborts: a fuzz run with a broken harness must not look like a clean one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace fuzzsupport {

inline std::string& inputFilePath()
{
    static std::string path;
    return path;
}

// Makes the file as "$TMPDIR/<prefix>-XXXXXX" (TMPDIR defaults to /tmp).
inline void makeInputFile(const char* prefix)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/" + prefix + "-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        std::abort();
    ::close(fd);
    inputFilePath() = pattern;
    std::atexit([] { std::remove(inputFilePath().c_str()); });
}

// Replaces the file's bytes with the input's.
inline const std::string& writeInputFile(const std::uint8_t* data, std::size_t size)
{
    std::FILE* out = std::fopen(inputFilePath().c_str(), "wb");
    if (!out)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, out) != size)
        std::abort();
    std::fclose(out);
    return inputFilePath();
}

} // namespace fuzzsupport

#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

// File helpers of the storage-engine layer: durable writes and content digests.
namespace esl::file {

// fsync of a file or a folder; throws DiskIO.
void syncPath(const std::filesystem::path& path, bool isFolder);
// Writes text to path through a temporary file, fsync and rename.
void writeAtomically(const std::filesystem::path& path, const std::string& text);
// Lower-case hex SHA-256 of the file's bytes, and its size.
std::string sha256(const std::filesystem::path& path, std::uint64_t* size);
// Copies source to target (created or truncated), calling progress(done, total) every few
// megabytes, then fsyncs the target.
template <typename Progress>
void copyDurably(const std::filesystem::path& source, const std::filesystem::path& target, Progress&& progress);
void copyDurably(const std::filesystem::path& source, const std::filesystem::path& target,
                 void (*progress)(void*, std::uint64_t, std::uint64_t), void* context);

template <typename Progress>
void copyDurably(const std::filesystem::path& source, const std::filesystem::path& target, Progress&& progress)
{
    copyDurably(
        source, target, [](void* c, std::uint64_t done, std::uint64_t total) { (*static_cast<Progress*>(c))(done, total); },
        static_cast<void*>(&progress));
}

} // namespace esl::file

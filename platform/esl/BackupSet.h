#pragma once

#include "platform/esl/Instance.h"

#include <filesystem>
#include <string>

// Backup sets: a folder holding one consistent copy of a database file and a manifest
// that names it (docs/formats/esl.md). Private to the layer; Instance calls these.
namespace esl {

inline constexpr const char* kManifestName = "esl-backup.manifest";

struct Manifest {
    int version = 0;
    std::uint32_t applicationId = 0;
    std::string file;
    std::uint64_t size = 0;
    std::string sha256; // lower-case hex
};

std::string formatManifest(const Manifest& m);
// Throws BadLogVersion when the text is not a manifest of this layer.
Manifest parseManifest(const std::string& text);

void writeBackupSet(Database& db, const std::filesystem::path& folder, const StatusCallback& status);
void restoreBackupSet(const std::filesystem::path& folder, const std::filesystem::path& destinationFolder, const StatusCallback& status,
                      const std::string& fileName);

} // namespace esl

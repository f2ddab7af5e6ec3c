#pragma once

#include "shared/foundation/Json.h"

#include <boost/filesystem/path.hpp>

#include <optional>

namespace VLSvc::configFile {

// The object the file holds, a UTF-8 byte-order mark skipped. nullopt when the file
// cannot be opened; throws std::runtime_error for content that is not one JSON object.
std::optional<json::Object> read(const boost::filesystem::path& file);

// Replaces the file with obj, indented by 4 spaces, keys in their order: a crash
// leaves either the old or the new file. Throws std::runtime_error on failure.
void write(const boost::filesystem::path& file, const json::Object& obj);

} // namespace VLSvc::configFile

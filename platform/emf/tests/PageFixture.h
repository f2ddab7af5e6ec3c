#pragma once

#include "tests/support/TempDir.h"

#include <filesystem>
#include <string>

// Shared helpers of the page-reader tests: fixture pages written by emfgen (an EMF writer
// that is not ours) into a temporary folder.
namespace emftest {

// The folder of the JSON page descriptions.
std::filesystem::path fixtureDir();

std::string readFile(const std::filesystem::path& path);


using TempDir = testfs::TempDir;

// Writes the page of a JSON description into `dir` and returns its file.
std::filesystem::path writePage(const TempDir& dir, const std::string& name, const std::string& description);

// The bytes of the page of a JSON description.
std::string pageBytes(const std::string& description);

} // namespace emftest

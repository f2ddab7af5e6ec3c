#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace prntest {

// The whole file as text; empty when it does not exist.
inline std::string readAll(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace prntest

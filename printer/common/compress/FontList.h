#pragma once

#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace vlprn {

// Reads a font list: one face name per line, each byte one character (no code-page
// conversion); empty lines and lines starting with ';' are skipped; a line of 255
// characters or more is cut to 255 and ends the list.
std::set<std::u16string> parseFontList(std::string_view bytes);

// The folder of the driver's files: the spool layer's driver folder + "3/", looked up once
// per process (empty, logged, when it cannot be found: the file name alone is used then).
const std::filesystem::path& getPrinterFolder();

// The faces that pages never need embedded, shared by every document of the process.
// The file is read at the first use; a list still empty (no file, or nothing in it) is
// read again at the next use, so a file put in place later takes effect.
class FontList {
public:
    explicit FontList(std::filesystem::path file) : file_(std::move(file)) {}

    // The list of this process: "VLFonts.dat" in getPrinterFolder().
    static FontList& process();

    // True when `face` is not in the list.
    bool needsEmbedding(std::u16string_view face);

private:
    std::mutex mutex_;
    std::set<std::u16string, std::less<>> faces_;
    std::filesystem::path file_;
};

} // namespace vlprn

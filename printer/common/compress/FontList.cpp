/*
 * Decides whether a font face has to travel with the document by looking its name up in a list
 * file in the driver folder. FontList::process builds one shared list, and needsEmbedding fills it
 * through parseFontList when it is empty, then looks for an exact, case-sensitive match. An empty
 * set doubles as the mark for "not loaded".
 */
#include "printer/common/compress/FontList.h"

#include <fstream>
#include <iterator>

#include "printer/common/PrinterLog.h"
#include "printer/platform/LastError.h"
#include "printer/platform/Spooler.h"

namespace vlprn {
namespace {

constexpr size_t MAX_LINE = 255;
constexpr const char* LIST_FILE_NAME = "VLFonts.dat";

} // namespace

std::set<std::u16string> parseFontList(std::string_view bytes)
{
    std::set<std::u16string> faces;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos)
            end = bytes.size();
        std::string_view line = bytes.substr(at, end - at);
        // After a last line without a line break this lies one past the end, which ends the loop.
        at = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Measured without the '\r'. A line of exactly 255 characters also ends the list, even if
        // more lines follow.
        const bool last = line.size() >= MAX_LINE;
        if (last)
            line = line.substr(0, MAX_LINE);
        if (!line.empty() && line.front() != ';') {
            std::u16string face;
            face.reserve(line.size());
            // The unsigned type prevents sign extension: byte 0xE9 becomes U+00E9, not U+FFE9.
            for (unsigned char c : line)
                face.push_back(c);
            faces.insert(std::move(face));
        }
        if (last)
            break;
    }
    return faces;
}

const std::filesystem::path& getPrinterFolder()
{
    static const std::filesystem::path folder = [] {
        if (std::optional<std::filesystem::path> drivers = prn::printerDriverDirectory())
            return *drivers / "3" / "";
        prn::setLastError(prn::ERROR_PATH_NOT_FOUND);
        printerLog(u"getPrinterFolder failed to retrieve the driver path. GLE:%d", prn::getLastError());
        return std::filesystem::path();
    }();
    return folder;
}

FontList& FontList::process()
{
    static FontList list(getPrinterFolder() / LIST_FILE_NAME);
    return list;
}

bool FontList::needsEmbedding(std::u16string_view face)
{
    // Held over both the load and the lookup, since documents on other threads may share the list.
    std::lock_guard lock(mutex_);
    if (faces_.empty()) {
        std::ifstream in(file_, std::ios::binary);
        if (!in) {
            printerLog(u"FontEmbedding::init failed to open fonts file: %s", file_.u16string());
        } else {
            // A line is never kept past 255 characters, so a file without line breaks is
            // not read whole: the list ends at its 255th character.
            std::string bytes;
            size_t lineLength = 0;
            for (std::istreambuf_iterator<char> it(in), end; it != end; ++it) {
                bytes.push_back(*it);
                lineLength = *it == '\n' ? 0 : lineLength + 1;
                if (lineLength >= MAX_LINE)
                    break;
            }
            for (std::u16string f : parseFontList(bytes))
                faces_.insert(std::move(f));
        }
    }
    // With no list loaded, every face is reported as needing embedding.
    return faces_.find(face) == faces_.end();
}

} // namespace vlprn

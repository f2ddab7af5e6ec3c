/*
 * Cuts the stream in one forward scan and copies each piece, so the pieces joined again give the
 * stream byte for byte.
 */
#include "printer/cups/backend/DocumentStream.h"

namespace vlcups {

std::vector<std::string> splitDocuments(std::string_view stream)
{
    constexpr std::string_view END = "%%EOF", HEADER = "%PDF-";
    std::vector<std::string> documents;
    std::size_t start = 0;
    for (std::size_t end = stream.find(END); end != std::string_view::npos; end = stream.find(END, end + 1)) {
        std::size_t next = end + END.size();
        while (next < stream.size() && (stream[next] == '\r' || stream[next] == '\n' || stream[next] == ' '))
            ++next;
        if (stream.substr(next, HEADER.size()) != HEADER)
            continue;
        documents.emplace_back(stream.substr(start, next - start));
        start = next;
    }
    // The rest is added even without a closing "%%EOF"; an empty stream gives one empty document.
    documents.emplace_back(stream.substr(start));
    return documents;
}

} // namespace vlcups

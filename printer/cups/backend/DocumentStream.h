#pragma once
// The backend's input as CUPS's filter chain writes it: the PDF of each document of the job,
// one after the other, in one stream.

#include <string>
#include <string_view>
#include <vector>

namespace vlcups {

// The documents of the stream: it is cut where a PDF's header ("%PDF-") follows the end of
// the one before ("%%EOF" and its line end). A PDF's own incremental updates (a later "%%EOF"
// followed by more of the file) stay with it; a stream without a second header is one
// document, whatever it holds.
std::vector<std::string> splitDocuments(std::string_view stream);

} // namespace vlcups

#pragma once
// Plain text laid out on pages as a line printer would: a fixed number of columns and lines,
// tabs to every eighth column, a form feed starting a page, long lines wrapped.

#include <string>
#include <vector>

namespace vlcups {

// The text's pages, each a list of lines of UTF-8 text. Bytes that are not UTF-8 are read as
// Latin-1 characters (what a text of an older system holds); carriage returns go, and other
// control characters become spaces. An empty text is one empty page.
std::vector<std::vector<std::string>> layOutText(const std::string& text, std::size_t columns, std::size_t lines);

} // namespace vlcups

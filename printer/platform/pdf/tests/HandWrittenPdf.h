#pragma once
// A PDF written object by object, for pages whose operators a test must choose itself (what a
// drawing library would never write that way).

#include <filesystem>
#include <string>
#include <vector>

namespace pdftest {

// A content stream object of these operators.
std::string streamObject(const std::string& content);

// Writes the objects (numbered from 1; object 1 is the catalog) with their cross-reference table.
void writePdfObjects(const std::filesystem::path& file, const std::vector<std::string>& objects);

// Writes one A4 page of these operators, drawn with Helvetica as /F1, whose ToUnicode map is
// the given CMap program.
void writeMappedHelveticaPage(const std::filesystem::path& file, const std::string& content,
                              const std::string& toUnicode);

} // namespace pdftest

#pragma once
// A one-page A4 PDF whose text is drawn inside many nested clips (each a rectangle a little
// smaller than the last, each in a saved graphics state of its own): a page a careless
// interpreter takes quadratic time or deep recursion on.

#include <filesystem>

namespace roadtest {

// The line of text inside the clips.
inline constexpr const char* NESTED_CLIP_TEXT = "Nested clips keep this line";

void writeNestedClipPdf(const std::filesystem::path& file, int depth);

} // namespace roadtest

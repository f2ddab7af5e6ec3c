#pragma once

#include <cstddef>
#include <vector>

#include "outside/libVLMeta/page/PageExtraction.h"

class CVLJob;

namespace vlmeta {

// The fields of each page of one letters document, pages in order.
using DocumentPageFields = std::vector<std::vector<PageFieldValue>>;

struct LetterPages {
    size_t first = 0;
    size_t count = 0;
};

// Cuts a document's pages into letters. At a letter's first page the first letter-pages
// field (found there, or its default) gives the length: N > 0 pages (the rest when
// fewer remain), 0 all remaining pages; no valid value, or a negative one, makes the
// letter run up to the next page where a letter-start field is found or, when the
// preset has none, where a recipient address is found.
std::vector<LetterPages> splitLetters(const DocumentPageFields& pages);

// A letter's fields: each field from the first of its pages where it was found, else
// its default from the letter's first page.
Cfg::ExtractedFields letterFields(const DocumentPageFields& pages, const LetterPages& letter);

// True when some field is not deleted and none that is not deleted is invalid.
bool fieldsValidMark(const Cfg::ExtractedFields& fields);

// Replaces the letters of `job` by those its letters documents' page fields give
// (`fields[d]`: the d-th letters document, pages in section order): each letter one
// section of its document (its first page extra when the preset skips the first page),
// letters with the same fields grouped unless the mailing asks not to, then letterheads
// and page colours applied again. Throws std::runtime_error("No letters found") when
// the documents give none, and std::runtime_error when `fields` does not match the
// letters documents and their pages; the job is then left unchanged.
void makeLetters(CVLJob& job, const std::vector<DocumentPageFields>& fields);

} // namespace vlmeta

#pragma once

// A captured letters mailing as the database holds it, for the page procedures' tests and
// the extraction bench: page 1 draws the logo, every later page reuses it from page 1;
// each letter's first page carries its recipient's address at 45 mm / 62 mm, and every
// page a body of text lines further down.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "shared/foundation/SharedMemBuffer.h"

class CVLJob;

namespace pagetest {

struct StoredPage {
    std::string name;       // DDT32nnnn.TDD
    SharedMemBuffer data;   // compressed as stored
};

// The address of letter `letter` (0-based), as the address field reads it.
std::string recipientAddress(std::size_t letter);

// Pages of `letters` letters of `pagesPerLetter` pages each.
std::vector<StoredPage> letterPages(std::size_t letters, std::size_t pagesPerLetter, std::size_t bodyLines = 30);

// A mailing whose one letters document holds the pages (not loaded) in one section, with
// a document preset reading the address zone with the built-in postal field.
std::shared_ptr<CVLJob> letterMailing(const std::vector<StoredPage>& pages);

} // namespace pagetest

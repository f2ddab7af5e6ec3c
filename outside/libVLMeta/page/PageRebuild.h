#pragma once

#include <cstddef>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/emf/ByteView.h"

namespace vlmeta {

// A stored page that cannot be rebuilt: damaged bytes, a reference that cannot be
// resolved, or a page check that does not match. The text names the reason.
class PageRebuildError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// An embedded font file, for the font-creation record at `recordOffset` of the rebuilt
// page (that record has the embedded-font bit set in its clip precision).
struct EmbeddedFontFile {
    size_t recordOffset = 0;
    std::string file;
};

struct RebuiltPage {
    // The page as it was before compression: header (with its record count restored),
    // every record, replaced ones written out again; page checks are dropped.
    std::string bytes;
    std::vector<EmbeddedFontFile> fonts;
    // The page carried a page check and it matched.
    bool checked = false;
};

// The other pages of the same document, by number, as stored (compressed).
class PageSource {
public:
    virtual ~PageSource() = default;
    // The page's bytes, valid as long as the source lives; empty when the page is not
    // available (never captured, or not loaded).
    virtual emf::ByteView page(uint32_t number) = 0;
};

// A rebuilt page never grows beyond this: the sizes of replaced records are read from
// the page, and zero padding up to them must not let a few bytes claim gigabytes.
constexpr size_t MAX_REBUILT_BYTES = size_t{512} << 20;

// Rebuilds a stored page. `pageNumber` is the page's own number (0 when its name is not
// a page data name: then it has no records that others or it itself can refer to by
// page). Records are numbered per page as the compressor numbers them: each record
// that passes the cacheable test and each private record of kind 0, 1, 3 or 4.
// - kind 0: prefix from the reference, payload of the first occurrence (on this page
//   below the current number, or on the other page), cut or zero-padded to the size;
// - kind 1: the private record it wraps; kinds 3/4: the font record, with the file of
//   the kind-4 record (kind 3 names it);
// - kind 2: the page check over the rebuilt stream; a mismatch throws "Page check failed".
// Throws PageRebuildError naming the reason for any page that cannot be rebuilt.
RebuiltPage rebuildPage(emf::ByteView page, uint32_t pageNumber, PageSource& others);

// The numbers of the other pages whose records `page` refers to (kinds 0 and 3); these
// must be loaded before it can be rebuilt. Throws PageRebuildError for a damaged page.
std::set<uint32_t> referencedPages(emf::ByteView page, uint32_t pageNumber);

} // namespace vlmeta

#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/emf/ByteView.h"
#include "printer/common/compress/CEMFRecordCache.h"
#include "printer/common/compress/CVLEmfModifierParse.h"
#include "printer/common/compress/EmfCompressDC.h"
#include "printer/common/compress/FontEmbedding.h"

namespace vlprn {

// What compressPage gives: a page to send (data and size), or no data with size -1 (the
// input was a marker that the session consumed) or 0 (failure).
struct CompressedPage {
    const uint8_t* data = nullptr;
    int64_t size = 0;
};

struct CompressOptions {
    CacheLimits cacheLimits;
    bool mayReduceImages = !runsAs32BitHost();
    FontList* fontList = nullptr;  // nullptr: the process's list
};

// The compression of one captured document: its pages in order, one record cache across
// them. Used by one thread.
class CVLCompressSess : private EmfRecordSink {
public:
    explicit CVLCompressSess(const CompressOptions& options = {});

    // A rewritten page is owned by the session and valid until the next call.
    CompressedPage compressPage(const uint8_t* data, size_t size);

    CEMFRecordCache& cache() noexcept { return cache_; }
    const uint32_t* pdwzReferencedPages() { return cache_.pdwzReferencedPages(); }
    emf::ByteView referencedPagesMarker() { return cache_.referencedPagesMarker(); }
    bool passThrough() const noexcept { return passThrough_; }

private:
    bool onEmfRecord(const emf::Record& record) override;

    CEMFRecordCache cache_;
    FontEmbedding fonts_;
    EmfCompressDC dc_;
    CVLEmfModifierParse parser_;
    bool passThrough_ = false;
};

} // namespace vlprn

#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

#include "platform/emf/ByteView.h"
#include "platform/emf/PageCheck.h"
#include "platform/emf/RecordWalker.h"
#include "printer/common/compress/ImageReduction.h"

namespace vlprn {

// True when this process is the 32-bit printing host ("splwow64.exe" in its own file
// path), where images are never reduced. Looked up once per process.
bool runsAs32BitHost();

// The replay of one page: numbers pages and records as the reader will, keeps the page
// check over the page as the reader will rebuild it, and writes the output page. Nothing
// is copied while every record is written unchanged; at the first record written
// otherwise, the input up to it is copied and every later record appended.
class EmfCompressDC {
public:
    explicit EmfCompressDC(bool mayReduceImages = !runsAs32BitHost()) : mayReduceImages_(mayReduceImages) {}

    void onNewPageStarted();
    // The header step: record number 1, no private record yet, the check starts with the
    // header; `page` is the whole input page, which must outlive the page's replay.
    void onHeader(emf::ByteView page, const emf::Record& header);

    uint32_t pageNumber() const noexcept { return page_; }
    uint32_t recordNumber() const noexcept { return record_; }

    // A record written as it came, without a number.
    bool playOriginalEmfRecord(const emf::Record& record);
    // The first occurrence of a cacheable record, as written (reduced or not); takes a number.
    bool playCachedEmfRecord(const emf::Record& record, emf::ByteView written);
    // A private record that stands for `record`; the check takes `rebuilt` (its parts in
    // order) followed by `zeros` zero bytes. Takes a number and marks the page.
    bool playCustomEmfRecord(const emf::Record& record, emf::ByteView comment,
                             std::initializer_list<emf::ByteView> rebuilt, uint64_t zeros = 0);

    // End of the page: the bytes after the last record walked go to the check, a page with
    // a private record gets its closing page check, then those bytes follow. False when
    // the page check cannot be written.
    bool afterEnum(size_t trailingOffset);

    // A first occurrence re-rendered at its drawn size, or nothing; never inside the
    // 32-bit host.
    std::optional<ReducedRecord> reduceImageDataSize(const emf::Record& record) const;
    bool mayReduceImages() const noexcept { return mayReduceImages_; }

    bool rewritten() const noexcept { return rewritten_; }
    // The page to send: the input when nothing was rewritten, else the output.
    emf::ByteView result() const;

private:
    void startRewrite(size_t upTo);
    void append(emf::ByteView bytes);
    void reserveFor(size_t more);
    bool write(const emf::Record& record, emf::ByteView bytes);

    bool mayReduceImages_;
    uint32_t page_ = 0;
    uint32_t record_ = 1;
    bool privateWritten_ = false;
    emf::PageCheck check_;
    emf::ByteView input_;
    std::vector<uint8_t> output_;
    bool rewritten_ = false;
    uint32_t recordsWritten_ = 0;
};

} // namespace vlprn

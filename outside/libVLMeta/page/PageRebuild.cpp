/*
 * Expands a compressed page back into its full record stream. Each page is first indexed, giving
 * its cacheable and private records the numbers that references use; the Rebuilder then walks its
 * page a second time, copying plain records and replacing private ones through that index or the
 * index of another page. Output passes through the size limit and is fed to a running page check,
 * which is compared with the stored checks at the very end. The numbering in indexPage and
 * Rebuilder::run must stay in step, or references resolve to the wrong records.
 */
#include "outside/libVLMeta/page/PageRebuild.h"

#include <algorithm>
#include <map>
#include <optional>

#include "platform/emf/CacheableRecord.h"
#include "platform/emf/CustomComment.h"
#include "platform/emf/Header.h"
#include "platform/emf/PageCheck.h"
#include "platform/emf/RecordTypes.h"
#include "platform/emf/RecordWalker.h"

namespace vlmeta {
namespace {

using emf::ByteView;
using emf::CommentKind;
using emf::CustomComment;
using emf::Record;

// Offset of the header's record count.
constexpr size_t HEADER_RECORD_COUNT = 52;

bool isKind(const CustomComment& c, CommentKind kind) { return c.kind == static_cast<uint16_t>(kind); }

// Private records that take a record number.
bool takesNumber(const CustomComment& c)
{
    // Both the index and the rebuild count by this test. A page check takes no number, so it does
    // not shift the records after it.
    return isKind(c, CommentKind::CachedRecord) || isKind(c, CommentKind::EscapedRecord) ||
           isKind(c, CommentKind::FontReference) || isKind(c, CommentKind::EmbeddedFont);
}

// The compressor appends its page check after the last record it walked, EMR_EOF
// included, so the check sits among the bytes that follow the end of the page.
std::optional<CustomComment> checkAfterEnd(ByteView page, size_t position, size_t& consumed)
{
    // Stays 0 on every rejection, so that the caller then copies all the trailing bytes unchanged.
    consumed = 0;
    const ByteView rest = page.from(position);
    if (!rest.holds(0, emf::comment::HEAD_SIZE))
        return std::nullopt;
    const uint32_t size = rest.u32(4);
    // The size comes from bytes that may be no record at all, so it is tested before a view of
    // that length is taken.
    if (size < emf::comment::HEAD_SIZE || size % 4 != 0 || !rest.holds(0, size))
        return std::nullopt;
    Record record;
    record.type = rest.u32(0);
    record.offset = position;
    record.bytes = rest.sub(0, size);
    std::optional<CustomComment> c = emf::readCustomComment(record);
    if (!c || !isKind(*c, CommentKind::PageCheck))
        return std::nullopt;
    consumed = size;
    return c;
}

// Holds either a cacheable record, with a non-zero prefix and no comment, or a private record,
// with prefix 0 and its comment set. The code that follows references tells the two apart by these
// fields.
struct Numbered {
    Record record;
    uint32_t prefix = 0;                 // cacheable first occurrence: its prefix length
    std::optional<CustomComment> comment;
};

// The records are views into the page's bytes, so those bytes must outlive the index.
struct PageIndex {
    std::vector<Numbered> records;       // record number n at n - 1
    bool hasCheck = false;
};

PageIndex indexPage(ByteView page)
{
    emf::readHeader(page);
    PageIndex index;
    emf::RecordWalker walker(page);
    Record record;
    walker.next(record);  // the header
    while (walker.next(record)) {
        // The cacheable test is reached only by records that are not custom comments; a comment of
        // another kind gets no number. Rebuilder::run makes the same distinction.
        if (std::optional<CustomComment> c = emf::readCustomComment(record)) {
            if (takesNumber(*c))
                index.records.push_back({record, 0, c});
            else if (isKind(*c, CommentKind::PageCheck))
                index.hasCheck = true;
        } else if (const uint32_t prefix = emf::cacheablePrefix(record)) {
            index.records.push_back({record, prefix, std::nullopt});
        }
    }
    size_t consumed = 0;
    if (checkAfterEnd(page, walker.position(), consumed))
        index.hasCheck = true;
    return index;
}

class Rebuilder {
public:
    // The index is complete before run starts, because the header is written first and already
    // depends on whether a check exists anywhere in the page.
    Rebuilder(ByteView page, uint32_t pageNumber, PageSource& others)
        : page_(page), pageNumber_(pageNumber), others_(others), own_(indexPage(page))
    {
        // The rebuilt page is the stored one with its references expanded and its check
        // left out: room for the stored size spares most copies of growing from nothing.
        out_.bytes.reserve(std::min<size_t>(page.size(), MAX_REBUILT_BYTES));
    }

    RebuiltPage run()
    {
        emf::RecordWalker walker(page_);
        Record record;
        walker.next(record);
        appendHeader(record);

        // Stored checks are only collected during the walk; the computed word and count are final
        // once the last byte has been appended.
        std::vector<std::pair<uint32_t, uint32_t>> checks;
        uint32_t number = 0;
        while (walker.next(record)) {
            const std::optional<CustomComment> c = emf::readCustomComment(record);
            if (c && isKind(*c, CommentKind::PageCheck)) {
                checks.emplace_back(c->first, c->second);
                continue;
            }
            if (c && takesNumber(*c)) {
                // Counted before the replacement, so that number is this record's own number when
                // resolve compares it with the one referred to.
                ++number;
                appendReplaced(*c, number);
                continue;
            }
            // A cacheable record is copied as it stands but still takes a number, as it does in
            // indexPage.
            if (!c && emf::cacheablePrefix(record))
                ++number;
            append(record.bytes);
        }
        size_t consumed = 0;
        if (const std::optional<CustomComment> c = checkAfterEnd(page_, walker.position(), consumed))
            checks.emplace_back(c->first, c->second);
        // Bytes after the end of the page are kept, except for a check directly behind it, which
        // consumed skips.
        append(page_.from(walker.position() + consumed));

        for (const auto& [word, count] : checks)
            if (word != check_.word() || count != check_.count())
                throw PageRebuildError("Page check failed");
        // Reached only if every stored check matched; a page without any check is returned with
        // checked left false.
        out_.checked = !checks.empty();
        return std::move(out_);
    }

private:
    // The compressor counts its page check among the records of the header; the stream
    // it checked (and the page before compression) had one record less.
    void appendHeader(const Record& header)
    {
        std::string bytes(reinterpret_cast<const char*>(header.bytes.data()), header.bytes.size());
        const uint32_t declared = header.bytes.u32(HEADER_RECORD_COUNT);
        // A declared count of 120 becomes 119. The test for 0 keeps the subtraction from wrapping.
        // The count is corrected before append so that the running check sees the restored header.
        if (own_.hasCheck && declared > 0) {
            std::string count;
            emf::putU32(count, declared - 1);
            bytes.replace(HEADER_RECORD_COUNT, 4, count);
        }
        append(ByteView(bytes));
    }

    void append(ByteView bytes)
    {
        // The limit is tested before the buffer grows, so an oversized record throws without being
        // allocated.
        grow(bytes.size());
        out_.bytes.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
        check_.feed(bytes);
    }

    void grow(uint64_t by) const
    {
        // Compares with the space left instead of adding, which avoids overflow. The output never
        // exceeds the limit, so the subtraction cannot go below zero.
        if (by > MAX_REBUILT_BYTES - out_.bytes.size())
            throw PageRebuildError("rebuilt page would exceed " + std::to_string(MAX_REBUILT_BYTES >> 20) + " MiB");
    }

    void appendReplaced(const CustomComment& c, uint32_t number)
    {
        switch (static_cast<CommentKind>(c.kind)) {
        case CommentKind::CachedRecord: {
            const Numbered& first = resolve(c, number);
            // Prefix 0 marks a private record. Refusing it means a reference can never lead to
            // another reference, so one lookup is enough.
            if (first.prefix == 0)
                throw PageRebuildError(where(number) + " refers to record " + std::to_string(c.second) + " of page " +
                                       std::to_string(c.first) + ", which is not a stored record");
            const uint32_t size = emf::replacedRecordSize(c);
            // Covers the whole record at once, including the zero padding below, which does not go
            // through append.
            grow(size);
            const ByteView payload = first.record.bytes.from(first.prefix);
            // With a size of 100, a reference payload of 40 and a stored payload of 50, room is
            // 60, taken is 50 and 10 zero bytes follow. A stored payload of 80 would be cut to 60.
            const size_t room = size - c.payload.size();
            const size_t taken = std::min(room, payload.size());
            append(c.payload);
            append(payload.sub(0, taken));
            // The padding goes straight into the output, so the check has to be told about the
            // same number of zeros separately.
            out_.bytes.append(room - taken, '\0');
            check_.feedZeros(room - taken);
            break;
        }
        case CommentKind::EscapedRecord: {
            const ByteView p = c.payload;
            if (p.size() < emf::RECORD_MIN_SIZE)
                throw PageRebuildError(where(number) + " wraps no record");
            // The wrapped record states its own size, which may be less than the payload; bytes
            // beyond it are not written.
            const uint32_t size = p.u32(4);
            if (size < emf::RECORD_MIN_SIZE || size % 4 != 0 || size > p.size())
                throw PageRebuildError(where(number) + " wraps a record of the invalid size " + std::to_string(size));
            append(p.sub(0, size));
            break;
        }
        case CommentKind::FontReference: {
            const emf::FontPayload font = emf::readFontPayload(c);
            const Numbered& embedded = resolve(c, number);
            if (!embedded.comment || !isKind(*embedded.comment, CommentKind::EmbeddedFont))
                throw PageRebuildError(where(number) + " refers to record " + std::to_string(c.second) + " of page " +
                                       std::to_string(c.first) + ", which is not an embedded font");
            // Only the file comes from the record referred to; the font record is the one carried
            // by the reference itself.
            addFont(font.fontRecord.bytes, emf::readFontPayload(*embedded.comment).fontFile);
            break;
        }
        case CommentKind::EmbeddedFont: {
            const emf::FontPayload font = emf::readFontPayload(c);
            addFont(font.fontRecord.bytes, font.fontFile);
            break;
        }
        default:
            break;
        }
    }

    void addFont(ByteView fontRecord, ByteView file)
    {
        // The offset is taken before the font record is appended, so it marks where that record
        // starts. The file is copied because the result may outlive the page's bytes.
        out_.fonts.push_back({out_.bytes.size(), std::string(reinterpret_cast<const char*>(file.data()), file.size())});
        append(fontRecord);
    }

    // The record that a reference (first value page, second value record number) names.
    const Numbered& resolve(const CustomComment& c, uint32_t number)
    {
        const uint32_t page = c.first;
        const uint32_t record = c.second;
        // Pages and records count from 1. Refusing page 0 here also keeps a page whose own number
        // is 0 from being matched with itself below.
        if (page == 0 || record == 0)
            throw PageRebuildError(where(number) + " names page " + std::to_string(page) + " record " +
                                   std::to_string(record) + ", which cannot exist");
        const PageIndex* index = nullptr;
        if (page == pageNumber_) {
            if (record == number)
                throw PageRebuildError(where(number) + " refers to itself");
            // The own index already covers the entire page, so a forward reference would be found
            // if it were not refused here.
            if (record > number)
                throw PageRebuildError(where(number) + " refers to the later record " + std::to_string(record));
            index = &own_;
        } else {
            index = &otherPage(page, number);
        }
        if (record > index->records.size())
            throw PageRebuildError(where(number) + " refers to record " + std::to_string(record) + " of page " +
                                   std::to_string(page) + ", which has " + std::to_string(index->records.size()));
        // Record number 3 is element 2, and a number equal to the size names the last record.
        return index->records[record - 1];
    }

    const PageIndex& otherPage(uint32_t page, uint32_t number)
    {
        // Each other page is indexed once. Inserting into a std::map leaves existing entries in
        // place, so references handed out earlier stay valid.
        auto it = otherIndexes_.find(page);
        if (it != otherIndexes_.end())
            return it->second;
        const ByteView bytes = others_.page(page);
        if (bytes.empty())
            throw PageRebuildError(where(number) + " refers to page " + std::to_string(page) +
                                   ", which is not available");
        try {
            return otherIndexes_.emplace(page, indexPage(bytes)).first->second;
        } catch (const emf::EmfError& e) {
            // Caught here rather than in rebuildPage so that the message names the page at fault
            // and the record that refers to it.
            throw PageRebuildError(where(number) + " refers to page " + std::to_string(page) +
                                   ", which cannot be read: " + e.what());
        }
    }

    static std::string where(uint32_t number) { return "private record " + std::to_string(number); }

    ByteView page_;
    uint32_t pageNumber_;
    PageSource& others_;
    PageIndex own_;
    std::map<uint32_t, PageIndex> otherIndexes_;
    emf::PageCheck check_;
    RebuiltPage out_;
};

} // namespace

RebuiltPage rebuildPage(ByteView page, uint32_t pageNumber, PageSource& others)
{
    try {
        // Indexing in the constructor and the walk in run can both throw EmfError, so both stand
        // inside the try. A PageRebuildError passes through unchanged.
        return Rebuilder(page, pageNumber, others).run();
    } catch (const emf::EmfError& e) {
        throw PageRebuildError(e.what());
    }
}

std::set<uint32_t> referencedPages(ByteView page, uint32_t pageNumber)
{
    std::set<uint32_t> pages;
    try {
        emf::RecordWalker walker(page);
        Record record;
        while (walker.next(record)) {
            const std::optional<CustomComment> c = emf::readCustomComment(record);
            // Page 0 is left out here and refused later by resolve. References inside the other
            // pages need not be followed, since resolve accepts only records stored in full there.
            if (c && (isKind(*c, CommentKind::CachedRecord) || isKind(*c, CommentKind::FontReference)) &&
                c->first != 0 && c->first != pageNumber)
                pages.insert(c->first);
        }
    } catch (const emf::EmfError& e) {
        throw PageRebuildError(e.what());
    }
    return pages;
}

} // namespace vlmeta

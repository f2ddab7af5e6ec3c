/*
 * Replays a page record by record and builds the page to send, copying nothing until some record
 * is written with bytes other than its own. onHeader resets the page state, the play methods send
 * bytes through write and feed the page check, and afterEnum closes the page. Records have to come
 * in input order, because the first change copies the input up to that record's offset and later
 * ones are appended. Output and check differ on purpose: a private record goes to the output,
 * while the content the reader rebuilds from it goes to the check.
 */
#include "printer/common/compress/EmfCompressDC.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

#include "platform/emf/CustomComment.h"
#include "platform/emf/RecordTypes.h"
#include "printer/common/PrinterLog.h"
#include "printer/platform/LastError.h"

namespace vlprn {
namespace {

// Byte offset of the 32-bit record count in the page header, which afterEnum patches.
constexpr size_t HEADER_RECORD_COUNT = 52;

bool lookUp32BitHost()
{
    std::error_code ec;
    // If the link cannot be read, the path is empty, nothing is found in it and the process counts
    // as not being the 32-bit host.
    std::string path = std::filesystem::read_symlink("/proc/self/exe", ec).string();
    std::transform(path.begin(), path.end(), path.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return path.find("splwow64.exe") != std::string::npos;
}

} // namespace

bool runsAs32BitHost()
{
    static const bool host = lookUp32BitHost();
    return host;
}

void EmfCompressDC::onNewPageStarted()
{
    ++page_;
    printerTrace(u"EmfCompressDC::onNewPageStarted page:%d\r\n", page_);
}

void EmfCompressDC::onHeader(emf::ByteView page, const emf::Record& header)
{
    input_ = page;
    record_ = 1;
    privateWritten_ = false;
    check_ = emf::PageCheck();
    check_.feed(header.bytes);
    output_.clear();
    rewritten_ = false;
    // Counts all records of the output, the header included, whereas record_ advances only for
    // cached and private ones.
    recordsWritten_ = 1;
}

void EmfCompressDC::reserveFor(size_t more)
{
    const size_t needed = output_.size() + more;
    if (needed <= output_.capacity())
        return;
    const size_t capacity = output_.capacity();
    // Grows by 30% or twice the request, whichever is more, but at least to the input size plus
    // 32. With capacity 1000 and 100 more bytes needed, that gives 1300 if the input is smaller
    // than that.
    size_t grown = capacity + std::max(capacity / 10 * 3, 2 * more);
    grown = std::max({grown, input_.size() + 32, needed});
    output_.reserve(grown);
}

void EmfCompressDC::append(emf::ByteView bytes)
{
    reserveFor(bytes.size());
    output_.insert(output_.end(), bytes.data(), bytes.data() + bytes.size());
}

void EmfCompressDC::startRewrite(size_t upTo)
{
    if (rewritten_)
        return;
    append(input_.sub(0, upTo));
    rewritten_ = true;
}

bool EmfCompressDC::write(const emf::Record& record, emf::ByteView bytes)
{
    try {
        // Compares address and length, not content, so equal bytes held in another buffer still
        // start a rewrite.
        const bool same = bytes.data() == record.bytes.data() && bytes.size() == record.bytes.size();
        if (!same)
            startRewrite(record.offset);
        if (rewritten_)
            append(bytes);
        ++recordsWritten_;
        return true;
    } catch (const std::bad_alloc&) {
        prn::setLastError(prn::ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
}

bool EmfCompressDC::playOriginalEmfRecord(const emf::Record& record)
{
    if (!write(record, record.bytes))
        return false;
    check_.feed(record.bytes);
    return true;
}

bool EmfCompressDC::playCachedEmfRecord(const emf::Record& record, emf::ByteView written)
{
    if (!write(record, written))
        return false;
    check_.feed(written);
    ++record_;
    return true;
}

bool EmfCompressDC::playCustomEmfRecord(const emf::Record& record, emf::ByteView comment,
                                        std::initializer_list<emf::ByteView> rebuilt, uint64_t zeros)
{
    if (!write(record, comment))
        return false;
    for (const emf::ByteView part : rebuilt)
        check_.feed(part);
    check_.feedZeros(zeros);
    ++record_;
    privateWritten_ = true;
    return true;
}

bool EmfCompressDC::afterEnum(size_t trailingOffset)
{
    const emf::ByteView trailing = input_.from(trailingOffset);
    // Fed before the check word is taken, so the check covers these bytes although they follow it
    // in the output.
    check_.feed(trailing);
    try {
        if (privateWritten_) {
            const std::string pageCheck =
                emf::writeCustomComment(emf::CommentKind::PageCheck, check_.word(), check_.count());
            startRewrite(trailingOffset);
            append(emf::ByteView(pageCheck));
            ++recordsWritten_;
        }
        if (rewritten_) {
            append(trailing);
            // Low byte first: 300 records are stored as 2C 01 00 00. The closing page check is
            // already counted.
            const uint32_t count = recordsWritten_;
            for (int i = 0; i < 4; ++i)
                output_[HEADER_RECORD_COUNT + static_cast<size_t>(i)] = static_cast<uint8_t>(count >> (8 * i));
        }
        return true;
    } catch (const std::bad_alloc&) {
        prn::setLastError(prn::ERROR_NOT_ENOUGH_MEMORY);
        printerLog(u"EmfCompressDC::afterEnum playCustomEmfRecord failed. GetLastError=%d", prn::getLastError());
        return false;
    }
}

std::optional<ReducedRecord> EmfCompressDC::reduceImageDataSize(const emf::Record& record) const
{
    if (!mayReduceImages_ || record.type != emf::rec::STRETCHDIBITS)
        return std::nullopt;
    try {
        return reduceStretchDibits(record.bytes);
    } catch (const std::bad_alloc&) {
        // Lack of memory is no failure here; the image is just not reduced.
        return std::nullopt;
    }
}

emf::ByteView EmfCompressDC::result() const
{
    if (!rewritten_)
        return input_;
    return emf::ByteView(output_.data(), output_.size());
}

} // namespace vlprn

/*
 * Takes the pages of one document in order and returns what to send for each. A marker ahead of
 * the first page switches the session to pass-through, where pages come back untouched and a list
 * of referenced pages is taken over. Otherwise the parser walks the page and calls back
 * onEmfRecord, which offers each record to the fonts and then to the cache, while dc_ collects the
 * result.
 */
#include "printer/common/compress/CVLCompressSess.h"

#include "platform/emf/CustomComment.h"
#include "printer/common/PrinterLog.h"
#include "printer/platform/WideText.h"

namespace vlprn {
namespace {

// The data as one private record of the given kind, when it is one.
std::optional<emf::CustomComment> markerOf(emf::ByteView data, emf::CommentKind kind)
{
    // Type and size take 8 bytes, so both can be read after this check. Bytes beyond the stated
    // size are ignored.
    if (data.size() <= 8)
        return std::nullopt;
    const uint32_t size = data.u32(4);
    if (size > data.size())
        return std::nullopt;
    emf::Record record;
    record.type = data.u32(0);
    record.bytes = data.sub(0, size);
    std::optional<emf::CustomComment> c = emf::readCustomComment(record);
    if (!c || c->kind != static_cast<uint16_t>(kind))
        return std::nullopt;
    return c;
}

} // namespace

CVLCompressSess::CVLCompressSess(const CompressOptions& options)
    : cache_(options.cacheLimits),
      fonts_(options.fontList ? *options.fontList : FontList::process()),
      dc_(options.mayReduceImages)
{
}

CompressedPage CVLCompressSess::compressPage(const uint8_t* data, size_t size)
{
    if (!data) {
        printerLog(u"CVLCompressSess::compressPage called with NULL data");
        return {nullptr, 0};
    }
    const emf::ByteView page(data, size);
    if (passThrough_) {
        if (const auto list = markerOf(page, emf::CommentKind::ReferencedPages)) {
            try {
                std::vector<uint32_t> pages = emf::readReferencedPages(*list);
                // The closing 0 is what ends the list for readers of pdwzReferencedPages.
                pages.push_back(0);
                cache_.takeReferencedPages(std::move(pages));
            } catch (const emf::EmfError& e) {
                printerLog(u"CVLCompressSess::compressPage ignores a damaged list of referenced pages: %s",
                           prn::toUtf16(e.what()));
            }
            // A damaged list is consumed too, so it is not sent on as a page.
            return {nullptr, -1};
        }
        return {data, static_cast<int64_t>(size)};
    }
    // The switch is looked for only while no page has been started; later, the same bytes are
    // parsed as a page.
    if (dc_.pageNumber() == 0) {
        if (const auto marker = markerOf(page, emf::CommentKind::PassThrough);
            marker && marker->first == 0 && marker->second == 0) {
            passThrough_ = true;
            return {nullptr, -1};
        }
    }
    // Has to precede the parsing, since the cache stores the page number with each new entry.
    dc_.onNewPageStarted();
    if (!parser_.parseEmfBits(page, dc_, *this)) {
        printerLog(u"CVLCompressSess::compressPage failed to parse the data!");
        return {nullptr, 0};
    }
    const emf::ByteView out = dc_.result();
    printerTrace(u"CVLCompressSess::compressPage page processed, origSize:%u, newSize:%u, dataChanged:%s\n", size,
                 out.size(), dc_.rewritten() ? u"yes" : u"no");
    return {out.data(), static_cast<int64_t>(out.size())};
}

bool CVLCompressSess::onEmfRecord(const emf::Record& record)
{
    // A set value is final, and false stops the page. An empty one means the fonts left the record
    // to the cache.
    if (const std::optional<bool> taken = fonts_.processRecord(dc_, cache_, record))
        return *taken;
    return cache_.processRecord(dc_, record);
}

} // namespace vlprn

/*
 * Walks the records of one page in stored order, passing the header to the EmfCompressDC and the
 * rest to the sink. Each size is checked before the record's view is made, and the first failure
 * ends the page.
 */
#include "printer/common/compress/CVLEmfModifierParse.h"

#include "platform/emf/RecordTypes.h"
#include "printer/common/PrinterLog.h"

namespace vlprn {
namespace {

// A byte offset: where the header keeps its record count.
constexpr size_t HEADER_RECORD_COUNT = 52;

} // namespace

bool CVLEmfModifierParse::parseEmfBits(emf::ByteView page, EmfCompressDC& dc, EmfRecordSink& sink)
{
    if (page.size() < emf::HEADER_MIN_SIZE || page.u32(4) < emf::HEADER_MIN_SIZE || page.u32(4) > page.size()) {
        printerLog(u"CVLEmfModifierParse::parseEmfBits Wrong Header");
        return false;
    }
    emf::Record header;
    header.type = page.u32(0);
    header.offset = 0;
    header.bytes = page.sub(0, page.u32(4));
    dc.onHeader(page, header);

    const uint32_t count = page.u32(HEADER_RECORD_COUNT);
    size_t offset = header.bytes.size();
    // The count includes the header, so a count of 3 hands two records to the sink.
    for (uint32_t i = 1; i < count; ++i) {
        // A cut-off record head reads as size 0 and fails the next test, which also guarantees
        // that offset advances.
        const uint32_t size = page.holds(offset, emf::RECORD_MIN_SIZE) ? page.u32(offset + 4) : 0;
        if (size < emf::RECORD_MIN_SIZE || size % 4 != 0 || !page.holds(offset, size)) {
            printerLog(u"CVLEmfModifierParse::parseEmfBits Wrong(big) Record");
            return false;
        }
        emf::Record record;
        record.type = page.u32(offset);
        record.offset = offset;
        record.bytes = page.sub(offset, size);
        bool taken = false;
        try {
            taken = sink.onEmfRecord(record);
        } catch (const std::exception&) {
            taken = false;  // a record whose fields reach outside it
        }
        if (!taken) {
            printerLog(u"CVLEmfModifierParse::parseEmfBits callBack.onEmfRecord returned false. rec.type=%d", record.type);
            return false;
        }
        offset += size;
    }
    // offset is now the end of the last record, where any trailing bytes begin.
    return dc.afterEnum(offset);
}

} // namespace vlprn

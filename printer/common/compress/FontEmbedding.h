#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "platform/emf/RecordWalker.h"
#include "printer/common/compress/CEMFRecordCache.h"
#include "printer/common/compress/EmfCompressDC.h"
#include "printer/common/compress/FontList.h"

namespace vlprn {

// Puts the file of each font that the reading side may lack into the document once (a
// kind-4 private record) and refers to it afterwards (kind 3). The font is the installed
// file of the record's face, weight and italic; a face that is not installed, or whose
// licence forbids embedding, is not embedded.
class FontEmbedding {
public:
    explicit FontEmbedding(FontList& list = FontList::process()) : list_(list) {}

    // Nothing when the record is not taken; else whether writing it succeeded.
    std::optional<bool> processRecord(EmfCompressDC& dc, CEMFRecordCache& cache, const emf::Record& record);

    // True when `face` needs embedding (it is not in the font list).
    bool init(std::u16string_view face) { return list_.needsEmbedding(face); }

    // Font-creation records shorter than this (without full name and style) are not taken.
    static constexpr uint32_t MIN_FONT_RECORD = 332;

private:
    struct Position {
        uint32_t page = 0;
        uint32_t record = 0;
    };

    std::optional<bool> processFontRecord(EmfCompressDC& dc, CEMFRecordCache& cache, const emf::Record& record);
    std::optional<bool> processDriverFont(EmfCompressDC& dc, const emf::Record& record);
    // The installed font file for the record, or nothing (logged) when it cannot be embedded.
    std::optional<std::string> prepareEmbedRec(const std::u16string& face, int32_t weight, bool italic);

    FontList& list_;
    std::map<std::u16string, Position> embedded_;
    std::string buffer_;
};

} // namespace vlprn

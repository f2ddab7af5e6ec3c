#pragma once

#include "servicelib/cfg/ExtractedField.h"

#include <memory>
#include <string>

class CVLJob;
class CVLPage;

// What the zone test extracts on one page: the page drawn offscreen, its text collected on
// the way, and the fields of the mailing's document preset read from that text.
namespace zonetest {

// The page the address page shows: the first page of the mailing's first letters
// document (of its first section that has pages); a null page when there is none.
struct LetterPage {
    std::shared_ptr<CVLPage> page;
    std::string docId;
};
LetterPage firstLetterPage(CVLJob& job);

struct PagePreview {
    enum Failure { NONE, NO_BOUNDS, NOT_DRAWN };
    Failure failure = NONE;
    // Why the extraction failed, when the drawing did not.
    std::string error;
    Cfg::ExtractedFields fields;
};

// Sets the page's extraction up with the mailing's document preset, draws the loaded page
// into an image of its bounds at `dpi` dots per inch collecting its text, and extracts the
// fields. The page keeps its data (the caller decides when it goes).
PagePreview previewPage(CVLJob& job, const LetterPage& page, double dpi);

} // namespace zonetest

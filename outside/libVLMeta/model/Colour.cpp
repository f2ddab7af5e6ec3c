/*
 * Turns a colour model into a yes or no for one page, using separate tables for letter sections
 * and attachments.
 */
#include "outside/libVLMeta/model/Colour.h"

#include "servicelib/cfg/PackPreset.h"

namespace Cfg {

bool pgColourFromPackColour(int model, std::int64_t letterPage, bool isLetterSection)
{
    if (letterPage < 0)
        return false;
    const bool first = letterPage == 0;
    if (isLetterSection) {
        switch (model) {
        case PACK_COLOR_FULL:
        case PACK_COLOR_FULL_BW_ATTACHMENTS:
        case PACK_COLOR_FULL_FIRST_PAGE_ATTACHMENTS:
            return true;
        case PACK_COLOR_FIRST_PAGE:
        case PACK_COLOR_FIRST_PAGE_COLOR_ATTACHMENTS:
        case PACK_COLOR_FIRST_PAGE_FIRST_PAGE_ATTACHMENTS:
            return first;
        // Models that colour only attachments end here, as do unknown values.
        default:
            return false;
        }
    }
    // The same model can differ by section type: PACK_COLOR_FIRST_PAGE colours page 0 of a letter
    // section, but reaches the default here and leaves attachments black and white.
    switch (model) {
    case PACK_COLOR_FULL:
    case PACK_COLOR_FIRST_PAGE_COLOR_ATTACHMENTS:
    case PACK_COLOR_BW_COLOR_ATTACHMENTS:
        return true;
    case PACK_COLOR_BW_FIRST_PAGE_ATTACHMENTS:
    case PACK_COLOR_FULL_FIRST_PAGE_ATTACHMENTS:
    case PACK_COLOR_FIRST_PAGE_FIRST_PAGE_ATTACHMENTS:
        return first;
    default:
        return false;
    }
}

} // namespace Cfg

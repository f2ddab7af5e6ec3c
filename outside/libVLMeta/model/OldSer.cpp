/*
 * Splits one old-layout preset object into a document preset and a mailing preset. Both
 * constructors read the same object, and each half fails on its own: a std::runtime_error from one
 * leaves that pointer null and doesn't stop the other.
 */
#include "outside/libVLMeta/model/OldSer.h"

#include <stdexcept>

namespace OldSer {

namespace {

// The members that belong to the document preset; they are not the mailing preset's
// additional fields.
const Cfg::PackPreset::ExtraKeys& documentPresetKeys()
{
    static const Cfg::PackPreset::ExtraKeys keys{
        "pack_preset",  "order",          "match",           "name",
        "description",  "type",           "use_only_fields", "ocr_mode",
        "ocr_test_pages", "tet_granularity", "space_adjust_perc", "no_spaces_in_frags",
        "trim_frags",   "separate_frags", "detect_shadows",  "skip_images",
        "signature_adjust", "retry_on_repeated", "skip_first_page", "max_spaces_between_fragments",
        "max_line_distance", "last_used",  "erase_me",        "zones"};
    return keys;
}

} // namespace

std::pair<std::unique_ptr<Cfg::ExtractPreset>, std::unique_ptr<Cfg::PackPreset>> oldPresetToNew(
    const json::Object& obj)
{
    std::pair<std::unique_ptr<Cfg::ExtractPreset>, std::unique_ptr<Cfg::PackPreset>> result;
    if (obj["match"].isString()) {
        try {
            result.first = std::make_unique<Cfg::ExtractPreset>(obj);
        } catch (const std::runtime_error&) {
            result.first.reset();
        }
    }
    try {
        // The key set tells PackPreset which members are not its own; a document member missing
        // from the set would be taken for an additional field of the mailing preset.
        result.second = std::make_unique<Cfg::PackPreset>(obj, documentPresetKeys());
    } catch (const std::runtime_error&) {
        result.second.reset();
    }
    return result;
}

} // namespace OldSer

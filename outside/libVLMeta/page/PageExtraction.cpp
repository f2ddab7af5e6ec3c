/*
 * Turns the laid-out text of one page into field values, guided by a preset fixed at construction.
 * setText must run first: it stores the blocks that zoneText later picks from for each zone.
 * extractPageFields walks the zones and lets their fields search one shared zone text in order, so
 * a match cut out by one field is gone for the next. extractFields repackages that result by
 * priority.
 */
#include "outside/libVLMeta/page/PageExtraction.h"

#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/page/Fragments.h"
#include "outside/libVLMeta/page/Lines.h"

#include <stdexcept>

namespace vlmeta {
namespace {

// Where a field cut its match out of the text: the first differing byte, and how many
// bytes went.
std::pair<size_t, size_t> cutRange(const std::string& before, const std::string& after)
{
    // Needs after to be before with one run of bytes removed. For "Ref 12 end" and "Ref end" the
    // scan stops at 4 and the lengths differ by 3, which gives {4, 3}. With repeated bytes the
    // range can sit later than the real cut, but removing it gives the same string.
    size_t at = 0;
    while (at < after.size() && before[at] == after[at])
        ++at;
    return {at, before.size() - after.size()};
}

} // namespace

TextSettings textSettingsOf(const Cfg::ExtractPreset& preset)
{
    TextSettings s;
    s.spaceAdjustPerc = preset.spaceAdjustPerc();
    s.noSpacesInFrags = preset.noSpacesInFrags();
    s.trimFrags = preset.trimFrags();
    s.separateFrags = preset.separateSegs();
    s.detectShadows = preset.detectShadows();
    s.maxSpacesBetweenFragments = preset.maxSpacesBetweenFrags();
    s.maxLineDistance = preset.maxLineDistance();
    return s;
}

PageExtraction::PageExtraction(std::shared_ptr<const Cfg::ExtractPreset> preset) : preset_(std::move(preset))
{
    // Must come before textSettingsOf, which dereferences the preset.
    if (!preset_)
        throw std::invalid_argument("A page extraction needs a document preset");
    settings_ = textSettingsOf(*preset_);
}

PageExtraction::PageExtraction(const Cfg::ExtractPreset& preset)
    : PageExtraction(std::make_shared<const Cfg::ExtractPreset>(preset))
{
}

void PageExtraction::setText(const std::vector<emf::TextRun>& runs)
{
    blocks_ = buildBlocks(buildLines(makeFragments(runs, settings_), settings_), settings_.maxLineDistance);
}

void PageExtraction::releaseText()
{
    blocks_.clear();
    // clear() keeps the capacity, so this asks for the memory back as well.
    blocks_.shrink_to_fit();
}

ZoneText PageExtraction::zoneText(const Cfg::ExtractZone& zone) const
{
    // The pointers below point into this local vector, so it must stay alive and unchanged until
    // the ZoneText is built.
    const std::vector<Block> chosen = zoneBlocks(blocks_, zone, settings_.maxLineDistance);
    std::vector<const Block*> pointers;
    for (const Block& b : chosen)
        pointers.push_back(&b);
    return ZoneText(pointers);
}

std::vector<PageFieldValue> PageExtraction::extractPageFields()
{
    std::vector<PageFieldValue> out;
    for (const Cfg::ExtractZone& zone : preset_->zones()) {
        ZoneText text = zoneText(zone);
        // Captures the zone text by reference, so widths are measured on the text as it stands
        // after earlier cuts, and the measurer must not outlive this pass of the loop.
        const Cfg::ExtractField::WidthMeasurer measurer = [&text](size_t offset, size_t length) {
            return text.width(offset, length);
        };
        for (const Cfg::ExtractField& field : zone.fields()) {
            PageFieldValue v;
            v.name = field.name();
            v.mark = field.mark();
            v.recipientAddress = field.priority() > 0;
            // The search may shorten the zone text in place, so a copy is needed to find out
            // afterwards which bytes went.
            const std::string before = text.text();
            std::shared_ptr<Cfg::ExtractedField> found =
                field.extractField(text.text(), field.ignoreFontMetrics() ? Cfg::ExtractField::WidthMeasurer{} : measurer);
            if (text.text().size() < before.size()) {
                const auto [offset, length] = cutRange(before, text.text());
                text.cut(offset, length);
            }
            const Cfg::ExtractedField* def = field.validation().defaultValue();
            // Pointer identity tells a real match from the default object; equal contents would
            // not be enough. This has to be decided before the value is validated.
            v.found = found && found.get() != def && !found->isValidated();
            if (found) {
                // The rejection result is the field's own default object: never change it.
                v.value = std::make_shared<Cfg::ExtractedField>(*found);
                field.validate(*v.value);
            }
            out.push_back(std::move(v));
        }
    }
    return out;
}

Cfg::ExtractedFields PageExtraction::extractFields()
{
    Cfg::ExtractedFields fields;
    // std::move is only a cast here, so the priority is still read from an intact value.
    for (PageFieldValue& v : extractPageFields())
        if (v.value)
            fields.emplace(v.value->priority(), std::move(*v.value));
    return fields;
}

} // namespace vlmeta

void CVLPage::setupExtraction(const Cfg::ExtractPreset& preset)
{
    // The new extraction starts without text, so setText has to be called again after a change of
    // preset.
    extraction_ = std::make_shared<vlmeta::PageExtraction>(preset);
}

void CVLPage::setupExtraction(std::shared_ptr<const Cfg::ExtractPreset> preset)
{
    extraction_ = std::make_shared<vlmeta::PageExtraction>(std::move(preset));
}

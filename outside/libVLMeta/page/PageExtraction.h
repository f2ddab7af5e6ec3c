#pragma once

#include <memory>
#include <string>
#include <vector>

#include "outside/libVLMeta/page/Blocks.h"
#include "outside/libVLMeta/page/TextSettings.h"
#include "outside/libVLMeta/page/ZoneText.h"
#include "platform/emf/TextCollector.h"
#include "servicelib/cfg/ExtractPreset.h"
#include "servicelib/cfg/ExtractedField.h"

namespace vlmeta {

// The value one field took on one page.
struct PageFieldValue {
    std::string name;
    Cfg::LetterSeparatorMark mark = Cfg::LETTER_SEPARATOR_NONE;
    bool recipientAddress = false;
    bool found = false;              // matched on this page (else the default, if any)
    std::shared_ptr<Cfg::ExtractedField> value;  // validated; null: no match and no default
};

// The word-separation settings of a document preset.
TextSettings textSettingsOf(const Cfg::ExtractPreset& preset);

// The text of one page laid out for a document preset, and the fields its zones give.
//
// The pages of one run share one preset, so that its expressions are compiled once for
// all of them; the preset compiles them on first use, so extractions sharing a preset
// must not search at the same time.
class PageExtraction {
public:
    // Shares the preset.
    explicit PageExtraction(std::shared_ptr<const Cfg::ExtractPreset> preset);
    // Works on a copy of the preset of its own.
    explicit PageExtraction(const Cfg::ExtractPreset& preset);

    // Lays out the page's text runs (fragments, lines, blocks); replaces earlier text.
    void setText(const std::vector<emf::TextRun>& runs);
    // Drops the laid-out text; the fields already taken stay.
    void releaseText();

    const std::vector<Block>& blocks() const noexcept { return blocks_; }
    ZoneText zoneText(const Cfg::ExtractZone& zone) const;

    // Every zone in order and each of its fields in order searches the zone's text; a
    // field cuts its match out of the text when it ignores font metrics, else the match
    // must not be drawn wider than the field's width. Values are validated.
    // Throws std::runtime_error for a field that cannot search (an expression without
    // its value group).
    std::vector<PageFieldValue> extractPageFields();
    // The same as a field set (a field not found and without default is left out).
    Cfg::ExtractedFields extractFields();

private:
    std::shared_ptr<const Cfg::ExtractPreset> preset_;
    TextSettings settings_;
    std::vector<Block> blocks_;
};

} // namespace vlmeta

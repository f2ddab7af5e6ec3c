#pragma once

#include <QString>

#include <array>

// Fixed texts of the options pane.
namespace PackOptsTexts {

// The colour list; an entry's index is the mailing's colour model.
inline constexpr std::array<const char*, 9> COLOUR_MODELS = {
    "Black & White",
    "Full Colour",
    "First Page Colour",
    "First Page Colour with Colour Attachments",
    "Black & White with Colour Attachments",
    "Full Colour with Black & White Attachments",
    "Black & White with First Page Colour Attachments",
    "Full Colour with First Page Colour Attachments",
    "First Page Colour with First Page Colour Attachments",
};
// The list drops down as wide as this entry.
inline constexpr const char* WIDEST_COLOUR_MODEL = "First Page Colour with First Page Colour Attachments";
inline constexpr const char* EMAIL_TIP = "Email address for upload acknowledgement";

struct LabelAndTip {
    QString label;
    QString tip;
};
// The department alias "label|tip": the text up to the first "|" and the text after it
// (no tip without a "|").
LabelAndTip splitDepAlias(const QString& alias);

} // namespace PackOptsTexts

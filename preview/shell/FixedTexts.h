#pragma once

#include <QString>

// Fixed texts that several windows share.
namespace FixedTexts {

// The service's database host shown when none is set; a host equal to it is not
// written back.
const QString& LOCALHOST_W();
// The database port shown when none is set; a port equal to it is not written back.
const QString& DEFAULT_DB_PORT_W();

inline constexpr const char16_t* SECTION_KIND_ATTACHMENT = u"Attachment";
inline constexpr const char16_t* SECTION_KIND_LETTER = u"Letter Section";
inline constexpr const char16_t* CFG_SWITCH = u"cfg";
inline constexpr const char16_t* TAB_PRICE_ESTIMATE = u"Price Estimate";
inline constexpr const char16_t* TAB_DETAILS = u"Details";
inline constexpr const char16_t* ANY_FIELD = u"{any}";

} // namespace FixedTexts

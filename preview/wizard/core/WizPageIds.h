#pragma once

// The dialog ids of the mailing wizard's pages, by which the pages name the page to go
// to next.
namespace wizpage {

inline constexpr int START = 640;
inline constexpr int ADDRESS = 641;
inline constexpr int ATTACHMENTS = 644;
inline constexpr int LETTERHEAD = 654;
// Not a page: the page sequence ends here and the sheet's end button is pressed.
inline constexpr int END = 0;

} // namespace wizpage

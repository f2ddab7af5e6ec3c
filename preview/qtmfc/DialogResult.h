#pragma once

namespace qtmfc {

// Results of dialogs and message boxes, numbered as the program's windows have always
// numbered them: callers and stored answers compare against these values.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

} // namespace qtmfc

#pragma once

#include "LogFormat.h"

#include <array>
#include <filesystem>
#include <string>
#include <string_view>

namespace vlprn {

// The component tags of the three printing deliverables.
inline constexpr std::u16string_view TAG_PRINT_PROCESSOR = u"PROCDLL";
inline constexpr std::u16string_view TAG_RENDER_DRIVER = u"RNDDLL";
inline constexpr std::u16string_view TAG_STARTER = u"STARTEXE";
// The print queue's backend on a Linux desktop.
inline constexpr std::u16string_view TAG_CUPS_BACKEND = u"CUPSBACKEND";

inline constexpr std::string_view LOG_FILE_NAME = "LettrovePrinter.log";
inline constexpr std::string_view SETTINGS_FILE_NAME = "LettroveConfig.json";
// Past this size (after a line) the file is moved aside to its name + ".old".
inline constexpr std::uintmax_t LOG_ROTATE_BYTES = 0xA00000;
// A process asks the file for its size only now and then, and on every line near the
// limit: what other processes appended is noticed within this many of its lines.
inline constexpr int LOG_SIZE_CHECK_LINES = 64;
// Longest message in characters; a longer one is cut to this with "..." at its end.
inline constexpr std::size_t MAX_LOG_MESSAGE = 1023;

// The folder of the printer files, ending in a separator (see prn::printerFilesFolder).
std::filesystem::path logFolder(std::string_view sub);

// True when the settings file in logFolder("") holds "trace" : true (blanks and line breaks
// allowed around the colon). The file is only searched, not parsed.
bool traceEnabled();

// Sets this process's tag, log path and verbose flag. The loaded component or the program
// calls it once when it starts; until then lines carry the tag "?" and verbose is off.
void startPrinterLog(std::u16string_view tag);
bool printerLogVerbose();
const std::filesystem::path& printerLogPath();

// Appends one line "<date> <time> [<tag>:<pid>:<tid>]: <message>" in UTF-8. Never throws and
// takes no lock: each line is a single append, so lines of every thread and process stay
// whole. A file that cannot be opened loses the line.
void writePrinterLogLine(std::u16string_view message) noexcept;
void printerLogFormatted(const char16_t* format, std::span<const LogArg> args) noexcept;

template <class... Args>
void printerLog(const char16_t* format, const Args&... args) noexcept
{
    if (!format)
        return;
    const std::array<LogArg, sizeof...(Args)> list{LogArg(args)...};
    printerLogFormatted(format, list);
}

// The verbose lines: written only when the trace switch was on at start.
template <class... Args>
void printerTrace(const char16_t* format, const Args&... args) noexcept
{
    if (printerLogVerbose())
        printerLog(format, args...);
}

} // namespace vlprn

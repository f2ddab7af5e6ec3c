#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace prn {

// The machine-wide application-data folder: $VL_PROGRAMDATA, else /var/lib; a relative or
// empty variable is ignored as if unset (the service side's rule, defined once for both).
std::filesystem::path commonAppDataFolder();

// The per-user application-data folder: $VL_LOCALAPPDATA, else $XDG_DATA_HOME, else
// <home>/.local/share (home: $HOME, else the account's), each variable only when absolute;
// nothing when no home folder is known.
std::optional<std::filesystem::path> localAppDataFolder();

// The temporary folder: $TMPDIR when absolute, else /tmp.
std::filesystem::path temporaryFolder();

// Names of the subfolders that every process of every user appends to: the printer log's and
// the system log's (where the capture library, loaded by each user's printing processes,
// logs). Made world-writable with the sticky bit, so that no user can remove or replace
// another's file in them.
inline constexpr std::string_view SHARED_LOG_SUBFOLDER = "Log";
inline constexpr std::string_view SYSTEM_LOG_SUBFOLDER = "log";

// <common application data>/Vellomar/<sub>/, made with its missing parents; a shared log
// subfolder gets mode 01777 (when this process owns it). Nothing when the folder cannot be
// made.
std::optional<std::filesystem::path> vellomarFolder(std::string_view sub);

// vellomarFolder(sub), or else the temporary folder, neither extended nor created.
std::filesystem::path printerFilesFolder(std::string_view sub);

} // namespace prn

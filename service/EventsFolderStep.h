#pragma once

#include <filesystem>

namespace VLSvc {

// The folder of the events every user's programs share (the tray monitor's shutdown
// event): made at install, and recreated at every boot by a tmpfiles.d entry, since
// /run is emptied then. Uninstalling removes the entry.
inline const std::filesystem::path EVENTS_TMPFILES_CONF = "/etc/tmpfiles.d/vellomar.conf";

// Writes the entry (in one rename) and makes the folder, root's and readable by all.
// Throws std::runtime_error with the reason.
void installEventsFolder(const std::filesystem::path& tmpfilesConf, const std::filesystem::path& eventsDir);
// Removes the entry; nothing when it is not there. Throws std::runtime_error.
void uninstallEventsFolder(const std::filesystem::path& tmpfilesConf);

} // namespace VLSvc

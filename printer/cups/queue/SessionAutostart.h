#pragma once
// The start of the session agent (vl_session_agent) in every user's graphical session: an
// entry in the system's autostart folder, written with the queue and removed with it.

#include <filesystem>
#include <string>

namespace vlcups {

// The programs the agent's start names: the agent itself and what it runs for a job.
struct AgentPrograms {
    std::filesystem::path agent;
    std::filesystem::path desktopProgram;
    std::filesystem::path docEvent;
    std::filesystem::path starter;
};

// The system's autostart folder: "autostart" in the first folder of $XDG_CONFIG_DIRS, else
// /etc/xdg/autostart.
std::filesystem::path systemAutostartFolder();

// The entry's file name in that folder.
inline constexpr const char* AUTOSTART_ENTRY = "vellomar-session-agent.desktop";

// The entry's text; its Exec line starts the agent with these programs, each quoted as the
// desktop entry format asks. Throws QueueError for a path no Exec line can carry.
std::string autostartEntry(const AgentPrograms& programs);

// Writes the entry (mode 0644) after checking that every program is there and runnable.
// Throws QueueError naming what is missing or what could not be written.
void writeAutostartEntry(const std::filesystem::path& folder, const AgentPrograms& programs);

// Removes the entry; one already gone is fine. Throws QueueError when it stays.
void removeAutostartEntry(const std::filesystem::path& folder);

} // namespace vlcups

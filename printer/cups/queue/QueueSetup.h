#pragma once
// The "Vellomar" queue on a print server, and the printer record of the spool folder its
// backend prints to: added and removed together.

#include "printer/cups/queue/SessionAutostart.h"

#include <filesystem>
#include <stdexcept>
#include <string>

namespace vlcups {

class QueueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct QueueSetup {
    std::string name = "Vellomar";
    // The backend program to install, and the print server's program folder (CUPS_SERVERBIN)
    // whose backend/ folder receives it.
    std::filesystem::path backendProgram;
    std::filesystem::path serverBin = "/usr/lib/cups";
    // The queue's filter for plain text, which goes into the program folder's filter/ folder.
    std::filesystem::path textFilterProgram;
    // The capture library the print processor loads (the printer's VLDLLName).
    std::filesystem::path captureLibrary;
    // Where the session agent's autostart entry goes, and the programs it starts.
    std::filesystem::path autostartFolder;
    AgentPrograms sessionAgent;
};

// The queue's PPD: CUPS's filter chain makes every document a PDF for the backend.
const char* queuePpd();

// Copies the backend (mode 0700: cupsd runs it as root) and the text filter (0755: cupsd runs
// it as its own user), writes the spool folder's printer
// record and the session agent's autostart entry, and adds the queue with lpadmin (shared with no one; a failed job is aborted, so the
// queue never stops). Throws QueueError naming the step that failed.
void addQueue(const QueueSetup& setup);

// Removes the queue, the printer record, the autostart entry, the backend and the text filter;
// what is already gone is fine.
// Throws QueueError when something stays.
void removeQueue(const QueueSetup& setup);

} // namespace vlcups

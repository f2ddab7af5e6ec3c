// vl_cups_queue: adds or removes the "Vellomar" print queue, run by the service's install step
// or by hand (as root, or as a user the print server lets administer it).

#include "platform/process/Neighbour.h"
#include "printer/cups/queue/QueueSetup.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int USAGE_ERROR = 64;

// Printed unchanged by --help. The option names and defaults it describes are decided in
// setupFrom, so a change there needs one here too.
const char* const HELP = R"(usage: vl_cups_queue add [--name NAME] [--backend FILE] [--capture FILE] [--autostart DIR]
       vl_cups_queue remove [--name NAME] [--autostart DIR]

add     installs the backend program into $CUPS_SERVERBIN/backend/vellomar (mode 0700, so that
        the print server runs it as root and it prints as the job's user) and the text filter
        into $CUPS_SERVERBIN/filter/vellomar-texttopdf, writes the printer
        record NAME in the spool folder ($VL_SPOOL_ROOT) with the render driver, the print
        processor and the capture library (--capture), writes the autostart entry
        vellomar-session-agent.desktop that starts the session agent (vl_session_agent, with
        the desktop program) in every user's graphical session, the font list VLFonts.dat
        (unless there is one), adds the operation policy "vellomar" (jobs only from users
        the server authenticated) to the server's cupsd.conf when it lacks it, and adds the
        queue NAME with that policy with lpadmin.
remove  removes the queue, the printer record, the autostart entry, the backend and the
        filter again.

NAME defaults to "Vellomar"; --backend and --capture default to the installed copy beside
this program, else to the programs of this build.
Environment: CUPS_SERVER names the print server (lpadmin honours it; default: the local one),
CUPS_SERVERBIN its program folder (default /usr/lib/cups), VL_SPOOL_ROOT the spool folder,
XDG_CONFIG_DIRS the system's configuration folders: the entry goes to the first one's
autostart/ folder (default /etc/xdg/autostart) unless --autostart names the folder.
)";

// Derives from std::runtime_error, so main has to catch it ahead of std::exception; otherwise a
// wrong command line would end with exit code 1 instead of USAGE_ERROR.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Fills in the defaults first, then the environment, then the options, so the later source wins;
// an option given twice keeps its last value. args[0] is the verb, which main has already checked.
vlcups::QueueSetup setupFrom(const std::vector<std::string>& args)
{
    vlcups::QueueSetup setup;
    // An installed copy lives in lib/vellomar, beside the capture library and the helpers,
    // with the backend and the filter in CUPS's folders and the desktop program in bin/.
    using platform::neighbour;
    // The relative paths start at this program's folder: from /usr/lib/vellomar this one leads to
    // /usr/lib/cups/backend/vellomar.
    setup.backendProgram = neighbour("../cups/backend/vellomar", VL_DEFAULT_BACKEND);
    setup.textFilterProgram = neighbour("../cups/filter/vellomar-texttopdf", VL_DEFAULT_TEXT_FILTER);
    setup.captureLibrary = neighbour("VLAPINT.DLL", VL_DEFAULT_CAPTURE_LIBRARY);
    setup.autostartFolder = vlcups::systemAutostartFolder();
    // The values go in by position, in the order agent, desktop program, document-event program,
    // starter. All are paths, so two swapped entries would still compile.
    setup.sessionAgent = {neighbour("vl_session_agent", VL_DEFAULT_SESSION_AGENT),
                          neighbour("../../bin/VLPreview", VL_DEFAULT_DESKTOP_PROGRAM),
                          neighbour("vl_docevent", VL_DEFAULT_DOCEVENT), neighbour("VLStarter", VL_DEFAULT_STARTER)};
    // A variable set to nothing counts as unset and leaves the default in place.
    if (const char* serverBin = std::getenv("CUPS_SERVERBIN"); serverBin && *serverBin)
        setup.serverBin = serverBin;
    // Options come in name and value pairs after the verb. With "add --name Office --capture", i =
    // 1 takes Office, then i = 3 finds no fourth index and throws.
    for (std::size_t i = 1; i < args.size(); i += 2) {
        if (i + 1 >= args.size())
            throw UsageError(args[i] + " takes a value");
        if (args[i] == "--name")
            setup.name = args[i + 1];
        else if (args[i] == "--backend")
            setup.backendProgram = args[i + 1];
        else if (args[i] == "--capture")
            setup.captureLibrary = args[i + 1];
        else if (args[i] == "--autostart")
            setup.autostartFolder = args[i + 1];
        else
            throw UsageError("unknown option " + args[i]);
    }
    // Checked after the loop because --name "" can blank out the default.
    if (setup.name.empty())
        throw UsageError("the queue needs a name");
    return setup;
}

} // namespace

int main(int argc, char** argv)
{
    // The program's own name is dropped, which puts the verb at index 0 and the first option at
    // index 1.
    const std::vector<std::string> args(argv + 1, argv + argc);
    // Help is recognised only as the first word: "add --help" goes on to setupFrom and ends as a
    // usage error, since --help has no value there.
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::fputs(HELP, stdout);
        return 0;
    }
    try {
        if (args.empty() || (args[0] != "add" && args[0] != "remove"))
            throw UsageError("give add or remove (--help says more)");
        // Both verbs share one parser, so remove also accepts --backend and --capture.
        const auto setup = setupFrom(args);
        if (args[0] == "add") {
            // A failure leaves by exception, so the success line is printed only once the call has
            // returned.
            vlcups::addQueue(setup);
            std::printf("queue \"%s\" added\n", setup.name.c_str());
        } else {
            vlcups::removeQueue(setup);
            std::printf("queue \"%s\" removed\n", setup.name.c_str());
        }
        return 0;
    } catch (const UsageError& e) {
        std::fprintf(stderr, "vl_cups_queue: %s\n", e.what());
        return USAGE_ERROR;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vl_cups_queue: %s\n", e.what());
        return 1;
    }
}

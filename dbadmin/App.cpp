/*
 * Turns the command line into entries sorted by option id and runs them through a handler table.
 * The constructor must fill both tables before it parses, because parsing looks the names up. The
 * handlers share state through members, so the target database is stored before an executable
 * option runs, and the exit wait is decided before run ends.
 */
#include "dbadmin/App.h"

#include "dbadmin/Args.h"
#include "dbadmin/Console.h"
#include "dbadmin/HelpTexts.h"
#include "platform/console/ConsoleNames.h"
#include "shared/foundation/Platform.h"

#include <stdexcept>

namespace dbadmin {

namespace {

// The sub-arguments of an entry that has none.
wchar_t* NO_ARGS[] = {nullptr};

} // namespace

App::App(int argc, wchar_t** argv, platform::console::TerminalMode& terminal)
    : argc_(argc), argv_(argv), terminal_(terminal), targetDb_(NO_TARGET_DB)
{
    for (const auto& option : OPTION_NAMES)
        optionIds_.emplace(Platform::utf82wide(option.name), option.id);
    handlers_ = {
        {HELP, [this](int n, wchar_t** a) { showHelp(n, a); }},
        {AUTO, [this](int n, wchar_t** a) { setAutoAnswer(n, a); }},
        {TARGET_DB, [this](int n, wchar_t** a) { setTargetDB(n, a); }},
        {BACKUP, [this](int n, wchar_t** a) { dbBackup(n, a); }},
        {RESTORE, [this](int n, wchar_t** a) { dbRestore(n, a); }},
        {CLEAN, [this](int n, wchar_t** a) { dbClean(n, a); }},
        {COPY_PACKS, [this](int n, wchar_t** a) { dbCopyPacks(n, a); }},
        {INFO, [this](int n, wchar_t** a) { dbInfo(n, a); }},
    };
    parseArgs();
}

bool App::isMainOption(const wchar_t* arg) const
{
    // The test for an option-like argument comes first because optionName skips a character
    // without checking for null or an empty text.
    return isOptionLike(arg) && optionIds_.count(optionName(arg)) > 0;
}

int App::findFirstOption(int from) const
{
    while (from < argc_ && !isMainOption(argv_[from]))
        ++from;
    return from;
}

void App::parseArgs()
{
    bool helpAsked = false;
    bool executable = false;
    for (int at = findFirstOption(1); at < argc_;) {
        const int id = optionIds_.at(optionName(argv_[at]));
        const int next = findFirstOption(at + 1);
        // With "-db X -b -all /tmp" the target entry is (1, argv + 2) and the backup entry (2,
        // argv + 4). An option without sub-arguments gets count 0, and its pointer may then show
        // the next main option, so handlers must test count before args[0].
        parsed_.emplace(id, std::make_pair(next - at - 1, argv_ + at + 1));
        helpAsked = helpAsked || id == HELP;
        executable = executable || id >= EXEC_FIRST;
        at = next;
    }
    if (helpAsked)
        return;
    if (executable) {
        // Count 1 with a null argument is the private sign for "banner only" in showHelp. As HELP
        // has the lowest id, the banner precedes the work.
        parsed_.emplace(HELP, std::make_pair(1, NO_ARGS));
        return;
    }
    noExecutableOption();
}

void App::noExecutableOption()
{
    Console::inst().write("No executable option specified! Check the argument(s) syntax below.\n");
    // Drops preparing options such as -auto too, so their handlers do not run and the closing
    // countdown stays on.
    parsed_.clear();
    parsed_.emplace(HELP, std::make_pair(0, NO_ARGS));
}

void App::run()
{
    Console& console = Console::inst();
    console.colour(Console::RESET);
    for (const auto& [id, entry] : parsed_) {
        // Equal ids run in the order they were typed. An exception from a handler leaves the loop,
        // skipping the later options and the countdown.
        handlers_.at(id)(entry.first, entry.second);
        showStatus({});
    }
    if (waitAtExit_)
        console.exitCountdown(NORMAL_COUNTDOWN_SECS, terminal_);
}

void App::showBanner()
{
    if (bannerShown_)
        return;
    bannerShown_ = true;
    Console::inst().write("Lettrove database utility version " + Platform::inst().exeVersion() + " running on \"" +
                          platform::console::computerName() + "\" for \"" + platform::console::userName() +
                          "\".\n\n");
}

void App::showUsage()
{
    Console::inst().write(generalUsage());
}

void App::showHelp(int count, wchar_t** args)
{
    Console& console = Console::inst();
    showBanner();
    // Three cases: a name to look up, the banner-only entry (count 1, null argument), and count 0,
    // which prints the general usage. An unknown name is reported and also falls through to the
    // usage.
    if (count > 0 && args[0]) {
        // The help argument is an option name without its dash: -h b.
        const auto known = optionIds_.find(args[0]);
        if (known != optionIds_.end()) {
            console.write(optionHelp(known->second) + "\n");
            return;
        }
        console.colour(Console::YELLOW);
        reportMsg("Requested help for unknown option. Ignored \"" + toUtf8(args[0]) + "\"");
        console.colour(Console::RESET);
    } else if (count == 1) {
        return;
    }
    showUsage();
    if (count >= 2 && args[1]) {
        console.colour(Console::YELLOW);
        reportMsg("Too many sub-options provided for the help option. Ignored \"" + toUtf8(args[1]) + "\"");
        console.colour(Console::RESET);
    }
}

void App::setAutoAnswer(int count, wchar_t** args)
{
    // Both answers have the same effect here: run skips the countdown.
    if (count > 0 && args[0] && (std::wstring(args[0]) == L"yes" || std::wstring(args[0]) == L"no")) {
        waitAtExit_ = false;
        return;
    }
    throw std::invalid_argument("Missing or unrecognized argument for the auto option!");
}

void App::setTargetDB(int count, wchar_t** args)
{
    // An option-like word is refused as a name, so "-db -all" is a usage error.
    if (count > 0 && args[0] && !isOptionLike(args[0])) {
        targetDb_ = toUtf8(args[0]);
        checkNoMoreArgs("target database (-db)", count, args);
        return;
    }
    throw std::invalid_argument("Missing or unrecognized argument for the target database (-db) option!");
}

} // namespace dbadmin

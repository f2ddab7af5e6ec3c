#pragma once

#include "platform/console/TerminalMode.h"

#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>

namespace dbadmin {

// The command-line application: reads the options, runs them in the order of their
// ids, then counts down before the console closes.
//
// Each main option owns the arguments between it and the next main option; unknown
// option-like words (-all, misspellings) are sub-arguments of the option before them.
// Handlers report through the console and throw std::invalid_argument for a usage
// error, which ends the run.
class App {
public:
    using Handler = std::function<void(int count, wchar_t** args)>;
    // An entry of the parsed options: the number of sub-arguments and where they start
    // in the argument vector (null-terminated behind the last argument).
    using Parsed = std::multimap<int, std::pair<int, wchar_t**>>;

    static constexpr int NORMAL_COUNTDOWN_SECS = 16;

    // argv must stay alive and null-terminated (argv[argc] == nullptr) while the App
    // lives. Fills the tables and parses; reports but never throws.
    App(int argc, wchar_t** argv, platform::console::TerminalMode& terminal);
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // Runs every parsed option, then the closing countdown unless -auto was given.
    void run();

    const Parsed& parsed() const noexcept { return parsed_; }
    const std::string& targetDb() const noexcept { return targetDb_; }
    bool waitAtExit() const noexcept { return waitAtExit_; }

    // The option handlers.
    void showHelp(int count, wchar_t** args);
    void setAutoAnswer(int count, wchar_t** args);
    void setTargetDB(int count, wchar_t** args);
    void dbBackup(int count, wchar_t** args);
    void dbRestore(int count, wchar_t** args);
    void dbClean(int count, wchar_t** args);
    void dbCopyPacks(int count, wchar_t** args);
    void dbInfo(int count, wchar_t** args);

private:
    void parseArgs();
    // The index of the first main option at or after from; argc_ when there is none.
    int findFirstOption(int from) const;
    bool isMainOption(const wchar_t* arg) const;
    void noExecutableOption();
    void showBanner();
    void showUsage();

    int argc_;
    wchar_t** argv_;
    platform::console::TerminalMode& terminal_;
    std::unordered_map<std::wstring, int> optionIds_;
    std::unordered_map<int, Handler> handlers_;
    Parsed parsed_;
    std::string targetDb_;
    bool waitAtExit_ = true;
    bool bannerShown_ = false;
};

} // namespace dbadmin

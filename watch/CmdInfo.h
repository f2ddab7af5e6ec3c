#pragma once

#include <chrono>
#include <string>
#include <vector>

// VLWatch's command line: "-cfg" or "/cfg" (the name compares case-sensitively)
// followed by the configuration id as the next plain parameter, and "--gui PATH" for
// the desktop program to open, and "--interval-ms N" for the time between checks (tests
// and demos; 1 to 600000 ms, anything else leaves the ten minutes). Every other parameter
// is ignored.
class CmdInfo {
public:
    void parse(const std::vector<std::string>& args);

    // UTF-8; empty when none was given.
    const std::string& cfgId() const noexcept { return cfgId_; }
    // Empty when "--gui" was not given.
    const std::string& guiProgram() const noexcept { return guiProgram_; }
    // Zero when "--interval-ms" was not given or not valid.
    std::chrono::milliseconds checkInterval() const noexcept { return checkInterval_; }

private:
    bool nextIsCfgId_ = false;
    std::string cfgId_;
    std::string guiProgram_;
    std::chrono::milliseconds checkInterval_{0};
};

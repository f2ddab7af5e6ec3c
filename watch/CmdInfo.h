#pragma once

#include <string>
#include <vector>

// VLWatch's command line: "-cfg" or "/cfg" (the name compares case-sensitively)
// followed by the configuration id as the next plain parameter, and "--gui PATH" for
// the desktop program to open. Every other parameter is ignored.
class CmdInfo {
public:
    void parse(const std::vector<std::string>& args);

    // UTF-8; empty when none was given.
    const std::string& cfgId() const noexcept { return cfgId_; }
    // Empty when "--gui" was not given.
    const std::string& guiProgram() const noexcept { return guiProgram_; }

private:
    bool nextIsCfgId_ = false;
    std::string cfgId_;
    std::string guiProgram_;
};

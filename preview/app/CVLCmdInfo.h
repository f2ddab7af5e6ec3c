#pragma once

#include <string>
#include <vector>

// The program's command line: "-cfg <node id>" picks the configuration node, the first
// other plain parameter is the mailing id or file to open.
//
// A switch is a parameter beginning with "-"; of those beginning with "/", only the
// exact text "/cfg" is one, since a Linux path begins with "/". Switches compare
// case-sensitively; switches other than cfg are ignored.
class CVLCmdInfo {
public:
    enum class ShellCommand { FileNew, FileOpen };

    // Parses the parameters (without the program name), UTF-8.
    void parse(const std::vector<std::string>& params);
    void parseParam(const std::string& param, bool isSwitch, bool isLast);

    // A switch's name without its leading "-" or "/"; empty when the parameter is none.
    static bool splitSwitch(const std::string& param, std::string& name);

    std::string cfgId;
    bool expectCfgId = false;
    std::string fileName;
    ShellCommand shellCommand = ShellCommand::FileNew;
};

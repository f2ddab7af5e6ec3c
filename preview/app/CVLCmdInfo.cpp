/*
 * Turns the command line into a configuration id and one item to open. parse sorts each parameter
 * with splitSwitch and hands it to parseParam, where expectCfgId carries the wait for an id from
 * one parameter to the next. For example "-cfg 12 a b" gives the id "12" and the file name "a",
 * and "b" is dropped.
 */
#include "preview/app/CVLCmdInfo.h"

namespace {
const std::string kCfgSwitch = "cfg";
}

bool CVLCmdInfo::splitSwitch(const std::string& param, std::string& name)
{
    // A lone "-" has no name after it and counts as a plain parameter.
    if (param.size() > 1 && param.front() == '-') {
        name = param.substr(1);
        return true;
    }
    if (param == "/" + kCfgSwitch) {
        name = kCfgSwitch;
        return true;
    }
    return false;
}

void CVLCmdInfo::parse(const std::vector<std::string>& params)
{
    for (std::size_t i = 0; i < params.size(); ++i) {
        std::string name;
        const bool isSwitch = splitSwitch(params[i], name);
        parseParam(isSwitch ? name : params[i], isSwitch, i + 1 == params.size());
    }
}

void CVLCmdInfo::parseParam(const std::string& param, bool isSwitch, bool /*isLast*/)
{
    if (isSwitch) {
        // Another switch between -cfg and its id leaves the id still expected.
        if (param == kCfgSwitch)
            expectCfgId = true;
        return;
    }
    // Comes before the test for empty text, so an empty parameter after -cfg is taken as the id.
    if (expectCfgId) {
        cfgId = param;
        expectCfgId = false;
        return;
    }
    if (param.empty())
        return;
    // Only the first plain parameter names what to open.
    if (shellCommand == ShellCommand::FileNew) {
        fileName = param;
        shellCommand = ShellCommand::FileOpen;
    }
}

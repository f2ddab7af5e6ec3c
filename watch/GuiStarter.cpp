/*
 * Builds the desktop program's argument list from the options, then turns it into the
 * null-terminated pointer array that Platform's exec is given.
 */
#include "watch/GuiStarter.h"

#include "shared/foundation/Platform.h"

GuiCommand GuiCommand::make(const std::string& guiOption, const char* envProgram, const boost::filesystem::path& exeDir,
                            const std::string& cfgId)
{
    GuiCommand command;
    if (!guiOption.empty())
        command.argv.push_back(guiOption);
    else if (envProgram && *envProgram)
        command.argv.emplace_back(envProgram);
    else
        command.argv.push_back((exeDir / "VLPreview").string());
    if (!cfgId.empty()) {
        // Two separate elements, so an id with spaces stays one argument.
        command.argv.emplace_back("-cfg");
        command.argv.push_back(cfgId);
    }
    return command;
}

unsigned int startGui(const GuiCommand& command)
{
    // These pointers borrow the strings of command.argv, which must stay unchanged until exec
    // returns.
    std::vector<const char*> argv;
    argv.reserve(command.argv.size() + 1);
    for (const std::string& arg : command.argv)
        argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    return Platform::inst().exec(argv.data(), 0);
}

#pragma once

#include <boost/filesystem/path.hpp>

#include <string>
#include <vector>

// The desktop program VLWatch opens and how: the program "--gui" names, else the one
// $VL_RUN_DESKTOP_PROGRAM names, else VLPreview beside VLWatch; with "-cfg" and the
// configuration id when one is known, else without arguments.
struct GuiCommand {
    std::vector<std::string> argv;

    static GuiCommand make(const std::string& guiOption, const char* envProgram, const boost::filesystem::path& exeDir,
                           const std::string& cfgId);
};

// Starts the command without waiting and without a shell (the child is reaped when it
// ends); a program that cannot be started gives a log line. The new pid, 0 on failure.
unsigned int startGui(const GuiCommand& command);

// Helper program for the host tests.
//   host_probe args FILE ARG...   writes each ARG followed by a NUL byte to FILE
//   host_probe pass FILE          reads a password with Platform::readPassCin into FILE
//   host_probe fds FILE           writes the numbers of its open descriptors to FILE
#include "shared/foundation/Platform.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>

int main(int argc, char* argv[])
{
    if (argc >= 3 && std::strcmp(argv[1], "args") == 0) {
        std::ofstream out(argv[2], std::ios::binary);
        for (int i = 3; i < argc; ++i)
            out << argv[i] << '\0';
        return out ? 0 : 1;
    }
    if (argc == 3 && std::strcmp(argv[1], "pass") == 0) {
        const std::string password = Platform::inst().readPassCin("Password:");
        std::ofstream(argv[2], std::ios::binary) << password;
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "fds") == 0) {
        std::vector<int> open;
        DIR* dir = opendir("/proc/self/fd");
        if (!dir)
            return 1;
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] != '.' && std::atoi(entry->d_name) != dirfd(dir))
                open.push_back(std::atoi(entry->d_name));
        }
        closedir(dir);
        std::ofstream out(argv[2]);
        for (int fd : open)
            out << fd << " ";
        return 0;
    }
    return 2;
}

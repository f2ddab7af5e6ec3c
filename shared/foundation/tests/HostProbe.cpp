// Helper program for the host tests.
//   host_probe args FILE ARG...   writes each ARG followed by a NUL byte to FILE
//   host_probe pass FILE          reads a password with Platform::readPassCin into FILE
#include "shared/foundation/PlatformHost.h"

#include <cstring>
#include <fstream>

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
    return 2;
}

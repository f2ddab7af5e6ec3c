// A stub serving the test command set on a free port, for peers written in other
// languages: prints "port <n>" and serves until its standard input closes.
#include "shared/ipc/tests/TestCommands.h"

#include <iostream>
#include <string>

int main()
{
    ipctest::TestServer server;
    std::cout << "port " << server.port() << std::endl;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    return 0;
}

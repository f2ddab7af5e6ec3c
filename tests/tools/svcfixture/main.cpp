// svcfixture --fixture FILE --port-file FILE
//
// Serves the fixture (see SvcFixtureStub) on 127.0.0.1 at a port the system chooses,
// writes that port to the port file (written whole, then renamed into place, so a
// reader never sees half of it) and runs until SIGTERM or SIGINT.
#include "tests/support/svcstub/SvcFixtureStub.h"

#include <csignal>
#include <cstdio>
#include <exception>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace {

int usage()
{
    std::cerr << "usage: svcfixture --fixture FILE --port-file FILE\n";
    return 2;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

void writePortFile(const std::string& path, std::uint16_t port)
{
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << port << '\n';
        if (!out.flush())
            throw std::runtime_error("cannot write " + temp);
    }
    if (std::rename(temp.c_str(), path.c_str()) != 0)
        throw std::runtime_error("cannot rename " + temp + " to " + path);
}

} // namespace

int main(int argc, char** argv)
{
    std::string fixture;
    std::string portFile;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        if (name == "--fixture")
            fixture = argv[i + 1];
        else if (name == "--port-file")
            portFile = argv[i + 1];
        else
            return usage();
    }
    if (fixture.empty() || portFile.empty() || argc % 2 == 0)
        return usage();

    // The stopping signals are taken synchronously, so the stand-in's threads are
    // joined by its destructor rather than cut off.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    try {
        vltest::SvcFixtureStub svc(readFile(fixture));
        writePortFile(portFile, svc.port());
        int signal = 0;
        sigwait(&stop, &signal);
    } catch (const std::exception& e) {
        std::cerr << "svcfixture: " << e.what() << '\n';
        return 1;
    }
    return 0;
}

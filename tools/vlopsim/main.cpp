// vlopsim: the operator-server simulator as a program. Serves on 127.0.0.1 until SIGINT
// or SIGTERM and prints the ports it got:
//   vlopsim [--tls <folder>] [--smtp] [--starttls] [--smtp-user <user> --smtp-pass <pass>]
// With --tls, a test CA and a server certificate are made in the folder ("ca.pem" is
// what clients trust).
#include "tools/vlopsim/OpSim.h"

#include <boost/json.hpp>

#include <csignal>
#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    vlopsim::OpSim::Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--tls" && hasValue)
            options.tls = vlopsim::makeTestCa(argv[++i]);
        else if (arg == "--smtp")
            options.smtp = true;
        else if (arg == "--starttls")
            options.smtpStartTls = true;
        else if (arg == "--smtp-user" && hasValue)
            options.smtpUser = argv[++i];
        else if (arg == "--smtp-pass" && hasValue)
            options.smtpPass = argv[++i];
        else {
            std::cerr << "usage: vlopsim [--tls <folder>] [--smtp] [--starttls] [--smtp-user U --smtp-pass P]\n";
            return 2;
        }
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before the server's thread starts

    try {
        vlopsim::OpSim sim(options);
        // A method every client can call to check the way to the server.
        sim.addMethod("echo", [](const boost::json::object& params) { return boost::json::value(params); });
        std::cout << "port=" << sim.port() << std::endl;
        if (options.smtp)
            std::cout << "smtp_port=" << sim.smtpPort() << std::endl;
        int signal = 0;
        sigwait(&stopSignals, &signal);
    } catch (const std::exception& e) {
        std::cerr << "vlopsim: " << e.what() << std::endl;
        return 1;
    }
    return 0;
}

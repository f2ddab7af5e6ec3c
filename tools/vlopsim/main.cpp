// vlopsim: the operator-server simulator as a program. Serves on 127.0.0.1 until SIGINT
// or SIGTERM:
//   vlopsim [--sites 1|2] [--tls <folder>] [--smtp] [--starttls]
//           [--smtp-user <user> --smtp-pass <pass>] [--port-file <file>]
//           [--script <file.json>] [--store <folder>] [--journal <file>]
//           [--key-dir <folder>]
// It prints "port=", "port2=" (second site), "control_port=" and "smtp_port=" lines, and
// with --port-file writes {"sites":[p0,p1],"control":pc[,"smtp":ps]} once everything
// listens. With --tls, a test CA and a server certificate are made in the folder
// ("ca.pem" is what clients trust). The JSON control is described in
// docs/vlopsim-control.md.
#include "tools/vlopsim/FileOut.h"
#include "tools/vlopsim/OpSim.h"
#include "tools/vlopsim/SimControl.h"

#include <boost/json.hpp>

#include <csignal>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

const char* const kUsage =
    "usage: vlopsim [--sites 1|2] [--tls <folder>] [--smtp] [--starttls] [--smtp-user U --smtp-pass P]\n"
    "               [--port-file F] [--script S.json] [--store DIR] [--journal FILE] [--key-dir DIR]\n";

boost::json::object readScript(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read the script " + file);
    std::ostringstream text;
    text << in.rdbuf();
    boost::json::error_code ec;
    boost::json::value script = boost::json::parse(text.str(), ec);
    if (ec || !script.is_object())
        throw std::runtime_error("the script " + file + " is not a JSON object");
    return script.as_object();
}

} // namespace

int main(int argc, char** argv)
{
    vlopsim::OpSim::Options options;
    options.controlListener = true;
    std::string portFile, scriptFile, tlsDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--tls" && hasValue)
            tlsDir = argv[++i];
        else if (arg == "--sites" && hasValue)
            options.sites = std::atoi(argv[++i]);
        else if (arg == "--smtp")
            options.smtp = true;
        else if (arg == "--starttls")
            options.smtpStartTls = true;
        else if (arg == "--smtp-user" && hasValue)
            options.smtpUser = argv[++i];
        else if (arg == "--smtp-pass" && hasValue)
            options.smtpPass = argv[++i];
        else if (arg == "--port-file" && hasValue)
            portFile = argv[++i];
        else if (arg == "--script" && hasValue)
            scriptFile = argv[++i];
        else if (arg == "--store" && hasValue)
            options.store = argv[++i];
        else if (arg == "--journal" && hasValue)
            options.journalFile = argv[++i];
        else if (arg == "--key-dir" && hasValue)
            options.keyDir = argv[++i];
        else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (options.sites != 1 && options.sites != 2) {
        std::cerr << kUsage;
        return 2;
    }

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before the server's thread starts

    try {
        if (!tlsDir.empty())
            options.tls = vlopsim::makeTestCa(tlsDir);
        vlopsim::OpSim sim(options);
        // A method every client can call to check the way to the server.
        sim.addMethod("echo", [](const boost::json::object& params) { return boost::json::value(params); });
        if (!scriptFile.empty())
            vlopsim::applyScript(sim, readScript(scriptFile));

        boost::json::array sitePorts;
        for (int site = 0; site < sim.sites(); ++site)
            sitePorts.push_back(sim.port(site));
        boost::json::object ports{{"sites", sitePorts}, {"control", sim.controlPort()}};
        if (options.smtp)
            ports["smtp"] = sim.smtpPort();
        if (!portFile.empty())
            vlopsim::writeFileAtomic(portFile, boost::json::serialize(ports) + "\n");

        std::cout << "port=" << sim.port() << std::endl;
        if (sim.sites() > 1)
            std::cout << "port2=" << sim.port(1) << std::endl;
        std::cout << "control_port=" << sim.controlPort() << std::endl;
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

#pragma once
// vldemo seed-cfg: fills a service's configuration from a fixture file, for tests and the
// run command.

#include "shared/ipc/SvcProxy.h"

#include <string>

namespace vldemo {

// Reads the fixture (the format of the tests' service stand-in):
//
//   {"nodes": {"u=ann/o=sales/a=acme": {"app": {...}, "reg": {...}, ...}, ...},
//    "svc_registered": true, "node_id": 7}
//
// When "svc_registered" is true and the service is not enrolled yet, enrols it as node
// "node_id" (1 when missing) with key id 1 and a freshly made RSA key, through the
// administration settings (SetSvcCfg from a loopback peer), and waits for the restart.
// Then stores every part of every node with the part's set command and reads each back
// (own values only): every member the fixture gives must come back as given. Prints one
// line per node. Throws Failure naming the node and part that went wrong.
//
// Point the service at the operator's sites (set-operator) before enrolling it: an
// enrolled service contacts them at its start.
void seedCfg(Ipc::SvcProxy& proxy, const std::string& fixtureFile);

} // namespace vldemo

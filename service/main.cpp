/*
 * Process entry: sets memory reuse and the log directory before control passes to the service's
 * main loop and arguments.
 */
#include "service/PrintQueueStep.h"
#include "service/core/ProcessMemory.h"
#include "shared/foundation/Platform.h"

#include <memory>

int main(int argc, const char* argv[])
{
    VLSvc::keepFreedMemoryForReuse();
    Platform::inst().changeLogDir(Platform::inst().vellomarLogDir() / "svc");
    return Service::inst().main(argc, argv, std::make_unique<VLSvc::InstalledSvc>());
}

#include "service/PrintQueueStep.h"
#include "shared/foundation/Platform.h"

#include <memory>

int main(int argc, const char* argv[])
{
    Platform::inst().changeLogDir(Platform::inst().vellomarLogDir() / "svc");
    return Service::inst().main(argc, argv, std::make_unique<VLSvc::InstalledSvc>());
}

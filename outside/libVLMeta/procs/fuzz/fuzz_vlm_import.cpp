// Feeds arbitrary bytes to the mailing import as a mailing file: the metadata is read
// into a mailing and every page it names is read and checked. A crash, a sanitizer
// report or an allocation beyond the limit is a fault; refused files are expected.
// Nothing is sent: the import's connection points at a port nobody listens on and the
// pages are never handed to the database.
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/ImportPackProc.h"

#include "shared/ipc/SvcProxy.h"

#include "servicelib/container/fuzz/FuzzInputFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Counts the pages a copy would hand to the database without sending them.
class PageSink : public PageSaverI {
public:
    PageSink() : PageSaverI("") {}
    void savePage(const std::string&, const std::string&, SharedMemBuffer data) override
    {
        if (data.empty())
            std::abort();  // initPack accepted a file with a damaged page
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::makeInputFile("vl-fuzz-vlm");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& file = fuzzsupport::writeInputFile(data, size);

    static Ipc::SvcProxy nowhere(Ipc::HostPort("127.0.0.1", "9"), Ipc::Timeouts());
    auto import = std::make_shared<ImportPackProc>(nowhere, file);
    if (!import->initPack())
        return 0;
    // Every page the metadata names, read again as the copy would read it.
    PageSink sink;
    import->job()->copyPages(*import, sink);
    if (import->outstanding() != 0)
        std::abort();
    return 0;
}

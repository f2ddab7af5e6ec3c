// Feeds arbitrary bytes to the mailing import as a mailing file: the metadata is read
// into a mailing and every page it names is read and checked. A crash, a sanitizer
// report or an allocation beyond the limit is a fault; refused files are expected.
// Nothing is sent: the import's connection points at a port nobody listens on and the
// pages are never handed to the database.
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/ImportPackProc.h"

#include "shared/ipc/SvcProxy.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

std::string g_file;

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
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/vl-fuzz-vlm-XXXXXX";
    const int fd = ::mkstemp(pattern.data());
    if (fd < 0)
        std::abort();
    ::close(fd);
    g_file = pattern;
    std::atexit([] { std::remove(g_file.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::FILE* out = std::fopen(g_file.c_str(), "wb");
    if (!out)
        std::abort();
    if (size > 0 && std::fwrite(data, 1, size, out) != size)
        std::abort();
    std::fclose(out);

    static Ipc::SvcProxy nowhere(Ipc::HostPort("127.0.0.1", "9"), Ipc::Timeouts());
    auto import = std::make_shared<ImportPackProc>(nowhere, g_file);
    if (!import->initPack())
        return 0;
    // Every page the metadata names, read again as the copy would read it.
    PageSink sink;
    import->job()->copyPages(*import, sink);
    if (import->outstanding() != 0)
        std::abort();
    return 0;
}

// Feeds arbitrary bytes to the container reader as a file and asks it for the metadata
// and a few pages. A crash, a sanitizer report or an allocation beyond the limit is a
// fault; failed reads are expected.
#include "servicelib/container/PackWrapper.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {
std::string g_file;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp ? tmp : "/tmp") + "/vl-fuzz-container-XXXXXX";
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

    PackWrapper reader(g_file, PackWrapper::Import, "");
    SharedMemBuffer meta = reader.inputFullMeta();
    if (meta.size() > size)
        std::abort();
    for (const char* page : {"p1", "p2", "DDT440001.TDD"}) {
        reader.requestPageData("d", page, [size](SharedMemBuffer blob) {
            if (blob.size() > size)
                std::abort();
            PageLoaderI::unzipDbData(blob);
        });
    }
    return 0;
}

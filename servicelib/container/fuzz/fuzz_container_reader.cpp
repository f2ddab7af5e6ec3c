// Feeds arbitrary bytes to the container reader as a file and asks it for the metadata
// and a few pages. A crash, a sanitizer report or an allocation beyond the limit is a
// fault; failed reads are expected.
#include "servicelib/container/PackWrapper.h"

#include "servicelib/container/fuzz/FuzzInputFile.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::makeInputFile("vl-fuzz-container");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string& file = fuzzsupport::writeInputFile(data, size);

    PackWrapper reader(file, PackWrapper::Import, "");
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

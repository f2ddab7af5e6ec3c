// A job's spool data, which any application that prints controls: the parser must end
// every stream, whatever its record heads claim, without reading past what arrived.
#include "Parser.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const int fd = ::memfd_create("spool", MFD_CLOEXEC);
    if (fd < 0 || ::write(fd, data, size) != static_cast<ssize_t>(size) || ::lseek(fd, 0, SEEK_SET) != 0) {
        if (fd >= 0)
            ::close(fd);
        return 0;
    }
    vlprn::JobDataReader reader(prn::JobData::adopt(fd, 1));
    vlprn::JobControl control;
    reader.setJobControl(&control);
    vlprn::Parser parser;
    if (!parser.init(reader))
        return 0;
    std::uint32_t pageSize = 0;
    for (int pages = 0; pages < 10000; ++pages) {
        const std::uint8_t* page = parser.get1Page(pageSize);
        if (!page)
            break;
        volatile std::uint8_t last = pageSize ? page[pageSize - 1] : 0;
        (void)last;
    }
    return 0;
}

// Page bytes as the printing side hands them over: compressed twice in one document (the
// second time its cacheable records are references), with a small cache so that the
// cleanup runs too. Any input may be refused; none may crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <fontconfig/fontconfig.h>

#include "printer/common/compress/CVLCompressSess.h"

// Font records make the embedding look faces up through fontconfig, whose process-wide
// state would otherwise be reported as leaked when the run ends.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::atexit(FcFini);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static vlprn::FontList noList("/nonexistent/VLFonts.dat");
    vlprn::CompressOptions options;
    options.cacheLimits = vlprn::CacheLimits{1 << 16, 1 << 15};
    options.fontList = &noList;
    vlprn::CVLCompressSess session(options);
    for (int i = 0; i < 2; ++i)
        session.compressPage(data, size);
    session.pdwzReferencedPages();
    session.referencedPagesMarker();
    return 0;
}

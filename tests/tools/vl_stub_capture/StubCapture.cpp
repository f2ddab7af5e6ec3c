// A capture library with scripted answers, for tests of the printing side's binding.
// Every call appends one line to $VL_STUB_CALLS (a close with a referenced-pages list adds
// " shared" and the page numbers); the answers come from
//   VL_STUB_CREATE (default 1), VL_STUB_PACK_ID (default "stub-1"), VL_STUB_PAGE (1),
//   VL_STUB_CLOSE (1).
// Built twice: once complete, once without the close function (VL_STUB_WITHOUT_CLOSE).

#include "capture/include/vl_capture_abi.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int answer(const char* variable, int fallback)
{
    const char* value = std::getenv(variable);
    return value && *value ? std::atoi(value) : fallback;
}

std::string narrow(const char16_t* text)
{
    std::string out;
    for (; text && *text; ++text)
        out += *text < 0x80 ? static_cast<char>(*text) : '?';
    return out;
}

void record(const std::string& line)
{
    const char* path = std::getenv("VL_STUB_CALLS");
    if (!path)
        return;
    if (FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

} // namespace

extern "C" __attribute__((visibility("default"))) int VL_CreateDocV6(const char16_t* docName, const char16_t* cfgId,
                                                                     char16_t* outPackId)
{
    record("create " + narrow(docName) + "|" + narrow(cfgId));
    const char* id = std::getenv("VL_STUB_PACK_ID");
    std::string packId = id ? id : "stub-1";
    std::size_t i = 0;
    for (; i < packId.size() && i + 1 < VL_PACKID_BUF_UNITS; ++i)
        outPackId[i] = static_cast<char16_t>(packId[i]);
    outPackId[i] = 0;
    return answer("VL_STUB_CREATE", 1);
}

extern "C" __attribute__((visibility("default"))) int VL_AddPage(char16_t*, const void*, unsigned size)
{
    record("page " + std::to_string(size));
    return answer("VL_STUB_PAGE", 1);
}

#ifndef VL_STUB_WITHOUT_CLOSE
extern "C" __attribute__((visibility("default"))) int VL_CloseDoc(char16_t* packIdBuf, int pageCount,
                                                                  const unsigned* sharedPages)
{
    std::string shared;
    for (; sharedPages && *sharedPages; ++sharedPages)
        shared += " " + std::to_string(*sharedPages);
    record("close " + narrow(packIdBuf) + " " + std::to_string(pageCount) + (sharedPages ? " shared" + shared : ""));
    return answer("VL_STUB_CLOSE", 1);
}
#endif

extern "C" __attribute__((visibility("default"))) int VL_AbortDoc(void)
{
    record("abort");
    return 1;
}

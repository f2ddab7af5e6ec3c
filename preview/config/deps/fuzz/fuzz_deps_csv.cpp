// The departments CSV reader over any file bytes, with and without a heading line: it
// must never read outside the bytes, and it never makes more departments than the
// bytes have lines, nor a name or description longer than the bytes.
#include "preview/config/deps/DepsCsv.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::size_t lines = static_cast<std::size_t>(std::count(bytes.begin(), bytes.end(), '\n')) + 1;
    for (bool headings : {false, true}) {
        const auto departments = readDepartmentsCsv(bytes, headings);
        if (departments.size() > lines)
            std::abort();
        for (const auto& department : departments)
            if (department.name().size() + department.description().size() > size)
                std::abort();
    }
    return 0;
}

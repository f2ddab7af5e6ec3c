// A raw printer's output file name template (a printer value) and a job's document name
// (any application's title): the name must stay one bounded file name in the folder.
#include "OutputFileName.h"

#include "printer/platform/WideText.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
        return 0;
    const std::uint32_t counter = data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    const std::string_view text(reinterpret_cast<const char*>(data + 4), size - 4);
    const auto split = text.find('\n');
    const std::u16string nameTemplate = prn::toUtf16(text.substr(0, split));
    const std::u16string document = prn::toUtf16(split == std::string_view::npos ? std::string_view() : text.substr(split + 1));
    auto name = vlprn::expandNameTemplate(nameTemplate, document, counter);
    if (name) {
        if (prn::toUtf8(*name).size() > vlprn::MAX_OUTPUT_NAME_BYTES)
            std::abort();
        // The template is the administrator's and copied as it stands; the document name's
        // characters never lead out of the folder.
        const bool templateLeaves = nameTemplate.find_first_of(std::u16string_view(u"/\0", 2)) != std::u16string::npos;
        for (char16_t c : *name)
            if (!templateLeaves && (c == u'/' || c == 0))
                std::abort();
    }
    return 0;
}

// Reads arbitrary bytes as mailing metadata. What is accepted must write out again and
// read back to the same bytes, and the counts must be computable.
#include "outside/libVLMeta/model/CVLJob.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const SharedMemBuffer input = SharedMemBuffer::copyOf(data, size);
    try {
        const CVLJob job(input, nullptr, false);
        const SharedMemBuffer out = job.serialize();
        const CVLJob again(out, nullptr, false);
        const SharedMemBuffer out2 = again.serialize();
        if (out.size() != out2.size() || std::memcmp(out.data(), out2.data(), out.size()) != 0)
            std::abort();
        job.fullPackInf();
        for (std::size_t i = 0; i < job.getLetterCount(); ++i)
            job.letter(i)->colorImpressionCount(2);
        job.validate();
    } catch (const std::runtime_error&) {
        // Refused input: the reader's contract.
    }
    return 0;
}

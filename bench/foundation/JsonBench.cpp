// Parse and write a ~1 MiB JSON document through the wrapper, against raw jansson
// (json_loadb + json_dumpb) measured in the same run. Both write into a buffer that is
// ready before the loop, so the figure is the wrapper's own cost, not that of growing
// a string stream.
#include "bench/common/BenchCheck.h"
#include "shared/foundation/Json.h"

#include <benchmark/benchmark.h>
#include <jansson.h>

#include <ostream>
#include <streambuf>
#include <string>
#include <vector>

namespace {

// A document shaped like the system's own data: objects of short keys with strings,
// integers, reals, flags and small nested arrays.
const std::string& document()
{
    static const std::string text = [] {
        std::string out = "{\"items\":[";
        for (int i = 0; out.size() < (1u << 20); ++i) {
            if (i)
                out += ',';
            out += "{\"id\":" + std::to_string(i) + ",\"name\":\"Mailing " + std::to_string(i * 7919) +
                   " \xc3\xa9t\xc3\xa9\",\"pages\":" + std::to_string(i % 17) + ",\"price\":" +
                   std::to_string(i % 100) + ".25,\"sent\":" + (i % 2 ? "true" : "false") +
                   ",\"tags\":[\"a\",\"bb\",\"ccc\"],\"addr\":{\"city\":\"Town\",\"zip\":\"" +
                   std::to_string(10000 + i % 90000) + "\"}}";
        }
        out += "]}";
        return out;
    }();
    return text;
}

// An output stream over a fixed array, rewound before each use.
class FixedBuf : public std::streambuf {
public:
    explicit FixedBuf(std::vector<char>& storage) : storage_(storage) { rewind(); }
    void rewind() { setp(storage_.data(), storage_.data() + storage_.size()); }
    std::streamsize written() const { return pptr() - pbase(); }

private:
    std::vector<char>& storage_;
};

void BM_JsonParseDump_Wrapper(benchmark::State& state)
{
    const std::string& text = document();
    std::vector<char> out(text.size() * 2);
    FixedBuf buf(out);
    std::ostream os(&buf);
    for (auto _ : state) {
        json::Object obj = json::strToObject(text.data(), text.size());
        buf.rewind();
        os << obj;
        if (!os.good()) {
            state.SkipWithError("output did not fit");
            break;
        }
        benchmark::DoNotOptimize(buf.written());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParseDump_Wrapper)->Unit(benchmark::kMillisecond);

void BM_JsonParseDump_Jansson(benchmark::State& state)
{
    const std::string& text = document();
    std::vector<char> out(text.size() * 2);
    for (auto _ : state) {
        json_error_t err;
        json_t* node = json_loadb(text.data(), text.size(), 0, &err);
        if (!node) {
            state.SkipWithError(err.text);
            break;
        }
        size_t written = json_dumpb(node, out.data(), out.size(), JSON_COMPACT);
        benchmark::DoNotOptimize(written);
        json_decref(node);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_JsonParseDump_Jansson)->Unit(benchmark::kMillisecond);

const bool registered = (bench::addRatio("json_parse_dump", "BM_JsonParseDump_Wrapper", "BM_JsonParseDump_Jansson", 0.8),
                         true);

} // namespace

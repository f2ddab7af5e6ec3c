// CVLJob::serialize followed by the reading constructor, for a mailing of 5,000 letters
// (two pages and two extracted fields each, one attachment), against json_dumps and
// json_loads of the same JSON value: the model's own work on top of the JSON text is
// what the figure shows.
#include "bench/common/BenchCheck.h"

#include "outside/libVLMeta/model/CVLJob.h"

#include <benchmark/benchmark.h>
#include <jansson.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

// One section and one letter for each index, so the mailing carries 10,000 letter pages.
constexpr std::size_t LETTERS = 5000;

// Letter s is tied to section s of the one letters document through letterSections, so both loops
// have to run over the same count.
std::unique_ptr<CVLJob> bigMailing()
{
    auto job = std::make_unique<CVLJob>("Bench mailing");
    auto letters = std::make_shared<CVLDocument>("letters.pdf");
    int page = 1;
    // %04d is a least width, not a limit: page 1 gives DDT320001.TDD and page 10,000 gives
    // DDT3210000.TDD, 14 characters and the terminator, well inside 32 bytes.
    char name[32];
    for (std::size_t s = 0; s < LETTERS; ++s) {
        CVLSection* section = letters->getSection(s);
        for (int p = 0; p < 2; ++p) {
            std::snprintf(name, sizeof name, "DDT32%04d.TDD", page++);
            // The flag is true for the first page of a section and false for the second.
            section->addPage(CVLPage::create(name), p == 0);
        }
    }
    job->addLettersDoc(letters);
    std::vector<std::unique_ptr<CVLLetter>> all;
    for (std::size_t s = 0; s < LETTERS; ++s) {
        auto l = std::make_unique<CVLLetter>();
        l->letterSections.emplace_back(0, s);
        Cfg::ExtractedField postal("Postal", json::Value("Recipient " + std::to_string(s) + "\n1 High St\nTown 2000"),
                                   10, true, Cfg::IGNORE_ON_GROUP_COMPARE, true, true, false,
                                   Cfg::ExtractedField::VALID);
        Cfg::ExtractedField ref("Reference", json::Value("INV-" + std::to_string(100000 + s)), 0, false,
                                Cfg::IGNORE_ON_GROUP_COMBINE, false, false, false, Cfg::ExtractedField::VALID);
        // The key is the field's own priority, 10 for Postal and 0 for Reference, so the two
        // entries of a letter have different keys.
        l->fields.emplace(postal.priority(), postal);
        l->fields.emplace(ref.priority(), ref);
        l->fieldsValid = true;
        all.push_back(std::move(l));
    }
    job->setLetters(std::move(all));
    auto att = std::make_shared<CVLDocument>("Terms");
    att->id = "ATTTERMS";
    // The prefix DDT33 keeps this name apart from those of the letter pages, which start with
    // DDT32.
    att->getSection(0)->addPage(CVLPage::create("DDT330001.TDD"), false);
    job->addAttach(att);
    return job;
}

// Built on the first call and shared by both benchmarks. Each calls it before its timed loop, so
// the building is not part of either figure.
const CVLJob& mailing()
{
    static const std::unique_ptr<CVLJob> job = bigMailing();
    return *job;
}

void BM_JobSerializeParse(benchmark::State& state)
{
    const CVLJob& job = mailing();
    for (auto _ : state) {
        const SharedMemBuffer bytes = job.serialize();
        // Both the parsed job and the buffer are destroyed within the iteration, so their release
        // is timed too, as json_decref and free are in the baseline.
        const CVLJob back(bytes, nullptr, false);
        benchmark::DoNotOptimize(back.getLetterCount());
    }
    state.counters["bytes"] = static_cast<double>(job.serialize().size());
}

void BM_JanssonDumpLoad(benchmark::State& state)
{
    const SharedMemBuffer bytes = mailing().serialize();
    json_error_t error;
    // The buffer is read by its length, so it needs no terminating zero. This first parse is
    // outside the timed loop.
    json_t* value = json_loadb(reinterpret_cast<const char*>(bytes.data()), bytes.size(), 0, &error);
    if (!value) {
        state.SkipWithError("jansson refused the mailing");
        // SkipWithError only marks the run and does not leave the function. There is no value to
        // release here.
        return;
    }
    for (auto _ : state) {
        // json_dumps hands over allocated text and json_loads a new reference, so each round has
        // to release both.
        char* text = json_dumps(value, JSON_COMPACT);
        json_t* back = json_loads(text, 0, &error);
        benchmark::DoNotOptimize(back);
        json_decref(back);
        std::free(text);
    }
    json_decref(value);
}

// Initialised before main runs, so both benchmarks are known when bench::main starts.
const bool registered = [] {
    benchmark::RegisterBenchmark("BM_JobSerializeParse", BM_JobSerializeParse)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_JanssonDumpLoad", BM_JanssonDumpLoad)->Unit(benchmark::kMillisecond);
    bench::addSlowdown("vlmeta_serialize_parse_5000", "BM_JobSerializeParse", "BM_JanssonDumpLoad", 3.0);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::main(argc, argv); }

// The department controls showing 5,000 departments (sort, filter, convert, fill, select)
// against a QComboBox filled with the same names sorted by std::sort; and the validating
// edit checking a 2,000-character text (read, line breaks, UTF-8, match) against
// boost::u32regex_match of the same UTF-8 text with the pattern compiled once. Both sides
// of each figure run in alternating rounds of the same run.
#include "bench/common/BenchCheck.h"
#include "preview/config/controls/ComboAutoSel.h"
#include "preview/config/controls/DepsCtrls.h"
#include "preview/shell/StringConv.h"
#include "preview/shell/controls/CEditValid.h"
#include "servicelib/cfg/SmallParts.h"
#include "servicelib/cfg/UnicodeRegex.h"

#include <QApplication>
#include <QComboBox>
#include <QWidget>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>

namespace {

// Both benchmarks first create the one shared QApplication, prepare their input from fixed data
// and then let bench::alternateTimedRounds switch between the control and its plain counterpart.
// Each callable does its own timing, which keeps the copying of input out of the figures. The
// results are also checked, after the rounds for the lists and before them for the text, so that a
// control which did nothing cannot pass as a fast one.
constexpr int kDepartments = 5000;
constexpr int kTextLength = 2000;
constexpr int kRounds = 21;
// One check is short, so a timed span covers 200 of them.
constexpr int kChecksPerRound = 200;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Built on the first call and kept until the program exits. argc and argv are static as well,
// because QApplication holds on to them and they must live as long as it does.
QApplication& app()
{
    static int argc = 1;
    static char name[] = "bench_pv_controls";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

std::vector<std::string> departmentNames()
{
    std::mt19937 random(7);
    std::vector<std::string> names;
    // The first letter alternates between lower and upper case, so case matters to the order. The
    // fixed seed repeats the same names in every run. Numbers may occur twice, and the count check
    // after the rounds expects such duplicates to stay in the list.
    for (int i = 0; i < kDepartments; ++i)
        names.push_back((i % 2 ? "Dept " : "dept ") + std::to_string(random() % 1000000));
    return names;
}

void BM_DepsFill(benchmark::State& state)
{
    app();
    const std::vector<std::string> names = departmentNames();
    json::Array vals;
    for (const std::string& name : names)
        vals.push_back(json::Value(name));
    json::Object obj;
    obj["vals"] = vals;
    obj["list_mode"] = true;
    const Cfg::Departments part(json::Value(obj), false);

    QWidget window;
    // Declared before the controls, which keep being used with its address.
    unsigned char busy = 0;
    DepsCtrls ctrls(&busy, false, &window);
    // Declared after its parent window and so destroyed first; it then leaves the parent's child
    // list, and the window does not delete it a second time.
    QComboBox combo(&window);
    bench::AlternatingTimes m{};
    for (auto _ : state) {
        m = bench::alternateTimedRounds(
            kRounds,
            [&] {
                // setDeps takes ownership of its argument, so each round needs a new copy, made
                // before the clock starts.
                auto copy = std::make_unique<Cfg::Departments>(part);
                const auto start = std::chrono::steady_clock::now();
                ctrls.setDeps(std::move(copy));
                return seconds(start);
            },
            [&] {
                // Starts from the unsorted names each time; sorting an already sorted list would
                // flatter this side.
                std::vector<std::string> copy = names;
                const auto start = std::chrono::steady_clock::now();
                std::sort(copy.begin(), copy.end());
                // The conversion to QString is timed because the controls are handed UTF-8 names
                // too and have to convert them.
                QStringList texts;
                texts.reserve(static_cast<qsizetype>(copy.size()));
                for (const std::string& name : copy)
                    texts << fromUtf8(name);
                combo.clear();
                combo.addItems(texts);
                combo.setCurrentIndex(0);
                return seconds(start);
            });
    }
    if (ctrls.comboCtrl()->count() != kDepartments || combo.count() != kDepartments)
        state.SkipWithError("a list was not filled");
    state.counters["ours_s"] = m.firstPaired();
    state.counters["bare_s"] = m.secondMedian;
}

void BM_EditValid(benchmark::State& state)
{
    app();
    const std::string pattern = R"((?:[\w,.;:'-]+ ?)+)";
    QString text;
    const QString words = QStringLiteral("Z\u00fcrich office, invoices and reminders; ");
    while (text.size() < kTextLength)
        text += words;
    text.truncate(kTextLength);
    text = text.trimmed();
    const std::string utf8 = toUtf8(text);
    const Cfg::UnicodeRegexPtr compiled = Cfg::compileUnicodeRegex(pattern);

    CEditValid edit(nullptr, &pattern);
    edit.setText(text);
    // Both sides must accept the text before anything is timed, since a rejected text could end
    // the matching early and make the times incomparable.
    if (!edit.isTextValid() || !boost::u32regex_match(utf8, compiled->re)) {
        state.SkipWithError("the text does not match its pattern");
        return;
    }
    bench::AlternatingTimes m{};
    int matched = 0;
    for (auto _ : state) {
        m = bench::alternateTimedRounds(
            kRounds,
            [&] {
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < kChecksPerRound; ++i) {
                    // Repeats the whole check although the text has not changed; reading
                    // isTextValid alone would not redo it.
                    edit.revalidate();
                    matched += edit.isTextValid();
                }
                return seconds(start);
            },
            [&] {
                const auto start = std::chrono::steady_clock::now();
                for (int i = 0; i < kChecksPerRound; ++i)
                    matched += boost::u32regex_match(utf8, compiled->re);
                return seconds(start);
            });
    }
    // Both sides add their results to matched, and using it here keeps the compiler from dropping
    // the matching.
    benchmark::DoNotOptimize(matched);
    state.counters["ours_s"] = m.firstPaired();
    state.counters["bare_s"] = m.secondMedian;
}

// The platform has to be chosen before app() creates the QApplication, and this initializer runs
// before main. The last argument 0 of setenv leaves a value already set in the environment as it
// is.
const bool registered = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::RegisterBenchmark("BM_DepsFill", BM_DepsFill)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_EditValid", BM_EditValid)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    bench::addCounterSlowdown("pv_deps_fill_5000", "BM_DepsFill/iterations:1/real_time", "ours_s", "bare_s", 2.0);
    bench::addCounterSlowdown("pv_edit_valid_2000_chars", "BM_EditValid/iterations:1/real_time", "ours_s", "bare_s", 1.3);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::main(argc, argv); }

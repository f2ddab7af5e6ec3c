// "Document Preset" opened offscreen on a preset of 500 zones with 5 fields each, up to
// its first paint, against a bare QTreeWidget filled with the same zone rows and painted.
// Both sides run in alternating rounds of the same run.
#include "bench/common/BenchCheck.h"
#include "preview/app/CfgApp.h"
#include "preview/wizard/presets/CfgPresetExtrDlg.h"
#include "servicelib/cfg/ExtractField.h"

#include <QApplication>
#include <QTreeWidget>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

namespace {

// Both lists must show exactly this many top-level rows at the end, one for each zone.
constexpr int kZones = 500;
constexpr int kFields = 5;
constexpr int kRounds = 11;

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

QApplication& app()
{
    // QApplication refers to argc and argv as long as it exists, so they have to be static as
    // well.
    static int argc = 1;
    static char name[] = "bench_preset_dlgs";
    static char* argv[] = {name, nullptr};
    static QApplication instance(argc, argv);
    return instance;
}

Cfg::ExtractPreset bigPreset()
{
    Cfg::ExtractPreset preset;
    preset.setName("Big");
    preset.setRegex("BIG.*");
    // Makes 500 zones with 2500 fields in all. The field names carry both indexes, such as "field
    // 12.3", so no two of them are equal.
    for (int z = 0; z < kZones; ++z) {
        Cfg::ExtractZone::Fields fields;
        for (int f = 0; f < kFields; ++f)
            fields.push_back(Cfg::ExtractField(json::Object{
                {"name", json::Value("field " + std::to_string(z) + "." + std::to_string(f))}}));
        Cfg::ExtractZone zone("Zone " + std::to_string(z), std::move(fields));
        // Odd zones get a location and even ones do not, 250 of each, so the rows are not all of
        // one kind.
        if (z % 2)
            zone.setLocation({100, 200, 3000, 4000});
        preset.zones().push_back(std::move(zone));
    }
    return preset;
}

void BM_DocumentPresetOpen(benchmark::State& state)
{
    // The application object has to exist before the dialog or the tree widget is constructed.
    app();
    // The zone list shows only with its switch on.
    g_cfgApp = std::make_unique<Cfg::App>(
        json::Value(json::Object{{"show_ctrls", json::Array{json::Value(1LL << 44), json::Value(0LL)}}}), false);
    // Built once and only read by both sides, so making it is not part of either time.
    const Cfg::ExtractPreset preset = bigPreset();
    int ourRows = 0, bareRows = 0;
    bench::AlternatingTimes m{};
    for (auto _ : state) {
        m = bench::alternateTimedRounds(
            kRounds,
            [&] {
                // The clock starts before the constructor, because filling the dialog is part of
                // opening it. The time is taken before the dialog goes out of scope, so destroying
                // it does not count.
                const auto start = std::chrono::steady_clock::now();
                CfgPresetExtrDlg dialog(nullptr, preset, false, {QStringLiteral("Post A")});
                dialog.show();
                // Paints at once, without an event loop, so that the first paint falls inside the
                // measured time.
                dialog.repaint();
                // The zone list is looked up by its object name, the control id written as decimal
                // digits. If it is not found the count becomes 0, and the check at the end reports
                // it.
                auto* list = dialog.findChild<QTreeWidget*>(QString::number(CfgPresetExtrDlg::ID_ZONES));
                ourRows = list ? list->topLevelItemCount() : 0;
                return seconds(start);
            },
            [&] {
                const auto start = std::chrono::steady_clock::now();
                QTreeWidget list;
                list.setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Location"), QStringLiteral("Field Names")});
                for (const Cfg::ExtractZone& zone : preset.zones()) {
                    // Joins the field names with a semicolon after each, as in "field 0.0;field
                    // 0.1;" and so on.
                    QString names;
                    for (const Cfg::ExtractField& field : zone.fields())
                        names += QString::fromStdString(field.name()) + u';';
                    // The tree takes ownership of each item and deletes it together with itself,
                    // so there is no delete here.
                    list.addTopLevelItem(new QTreeWidgetItem(
                        {QString::fromStdString(zone.name()),
                         zone.hasLocation() ? QStringLiteral("box") : QStringLiteral("point"), names}));
                }
                // Fitting a column measures its contents, which is part of the cost of a filled
                // list. It comes after the rows, since an empty list would have only its headers
                // to measure.
                for (int c = 0; c < 3; ++c)
                    list.resizeColumnToContents(c);
                list.show();
                list.repaint();
                bareRows = list.topLevelItemCount();
                return seconds(start);
            });
    }
    // The configuration is global and the dialogs were opened under it. It is released only after
    // the last round, when no dialog exists any more.
    g_cfgApp.reset();
    // A hidden or missing zone list would make our side look fast, so a wrong count on either side
    // marks the benchmark as failed.
    if (ourRows != kZones || bareRows != kZones)
        state.SkipWithError("a list was not filled");
    state.counters["ours_s"] = m.firstPaired();
    state.counters["bare_s"] = m.secondMedian;
}

// Runs before main and so before app() is first called. A platform already set in the environment
// is kept.
const bool registered = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    benchmark::RegisterBenchmark("BM_DocumentPresetOpen", BM_DocumentPresetOpen)
        ->Iterations(1)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond);
    // The name has to include the suffixes that the iteration and real-time settings add, or it
    // would not be the name of this benchmark.
    bench::addCounterSlowdown("pv_document_preset_open_500", "BM_DocumentPresetOpen/iterations:1/real_time", "ours_s",
                              "bare_s", 3.0);
    return true;
}();

} // namespace

int main(int argc, char** argv) { return bench::main(argc, argv); }

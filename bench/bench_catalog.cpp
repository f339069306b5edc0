// Cached catalog lookups against a fresh parse of the resource for every lookup.
#include "catalog.h"

#include <QCoreApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>

namespace {

const QStringList kCodes{QStringLiteral("1100"), QStringLiteral("2127"), QStringLiteral("6100"), QStringLiteral("2145"),
                         QStringLiteral("4200")};

void BM_CachedLookup(benchmark::State& state) {
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(catalogFamily(kCodes[i++ % kCodes.size()]));
}
BENCHMARK(BM_CachedLookup);

void BM_FreshParseLookup(benchmark::State& state) {
    int i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(catalogValueUncached(kCodes[i++ % kCodes.size()], CatalogFamily));
}
BENCHMARK(BM_FreshParseLookup);

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            nsPerLookup[run.benchmark_name()] = run.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nsPerLookup;
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double cached = reporter.nsPerLookup["BM_CachedLookup"];
    const double fresh = reporter.nsPerLookup["BM_FreshParseLookup"];
    if (cached > 0 && fresh > 0)
        std::printf("catalog lookup: cached is %.0f times faster than a fresh parse (target: at least 100)\n",
                    fresh / cached);
    benchmark::Shutdown();
    return 0;
}

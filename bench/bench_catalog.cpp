// Cached catalog lookups against a fresh parse of the resource for every lookup.
#include "discovery/catalog.h"
#include "timingreporter.h"

#include <QCoreApplication>
#include <QStringList>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// Measures one catalog question answered two ways: both benchmarks ask for the family value of the
// same five codes in the same order, and main runs them through one TimingReporter and divides the
// two times it kept.
const QStringList kCodes{QStringLiteral("1100"), QStringLiteral("2127"), QStringLiteral("6100"), QStringLiteral("2145"),
                         QStringLiteral("4200")};

void BM_CachedLookup(benchmark::State& state) {
    int i = 0;
    // The index wraps round the list, so the time is an average over the five codes: the eighth
    // pass, i = 7, reads kCodes[2].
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

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double cached = reporter.time("BM_CachedLookup");
    const double fresh = reporter.time("BM_FreshParseLookup");
    // Printed only when both times are above zero, which also keeps the division defined.
    if (cached > 0 && fresh > 0)
        std::printf("catalog lookup: cached is %.0f times faster than a fresh parse (target: at least 100)\n",
                    fresh / cached);
    benchmark::Shutdown();
    return 0;
}

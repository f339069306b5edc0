// Time from starting the program to its first painted window on the offscreen platform, as a fresh process
// each time (loading the libraries belongs to a start-up); median of the repetitions against 300 ms.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Milliseconds of each run whose window appeared; main sorts the list for the median, so the order
// of the runs is lost there.
std::vector<double> startupMs;

// The temporary home is made once for all the runs, and the offscreen platform lets the probe
// paint without a display.
void BM_StartupToFirstPaint(benchmark::State& state) {
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.path() + QStringLiteral("/config"));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.path());
    for (auto _ : state) {
        QProcess probe;
        probe.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        probe.start(QStringLiteral(KELVORA_STARTUP_PROBE), {});
        bool shown = false;
        // Each pass waits up to 10 seconds for more output; a timeout or the end of the probe
        // makes the wait return false and leaves shown false.
        while (!shown && probe.waitForReadyRead(10000))
            shown = probe.readAllStandardOutput().contains("shown");
        // The clock is read before waiting for the probe to end, so its shutdown is not part of
        // the start-up time.
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        probe.waitForFinished(10000);
        if (!shown) {
            state.SkipWithError("the probe never showed its window");
            break;
        }
        // Manual time is given in seconds: 250 ms is passed as 0.25.
        state.SetIterationTime(ms / 1000.0);
        startupMs.push_back(ms);
    }
}
BENCHMARK(BM_StartupToFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // The list stays empty when a filter on the command line leaves the benchmark out or the first
    // run fails. With 15 runs the median is index 7, the eighth smallest.
    if (!startupMs.empty()) {
        std::sort(startupMs.begin(), startupMs.end());
        std::printf("start-up to the first shown window: median %.0f ms over %zu runs (target: at most 300 ms)\n",
                    startupMs[startupMs.size() / 2], startupMs.size());
    }
    benchmark::Shutdown();
    return 0;
}

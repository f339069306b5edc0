// Parallel updates: `kelvora-cli update --jobs 10` of 50 simulated power supplies against `--jobs 1` of the same 50,
// measured in the same invocation as whole runs, scans included (target: at most 0.2 of the sequential time; the
// devices' own minimum is about 0.2 s each). It updates, so it runs only inside the private test network:
//   tools/netns-run.sh --lab bench/jobs-bench-lab.json -- build/bench/bench_jobs
#include "clihome.h"
#include "machineload.h"
#include "simulator/labmodel.h"
#include "testsupport/netnscheck.h"
#include "testsupport/testnetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRounds = 2;
constexpr int kParallelJobs = 10;
constexpr double kTargetRatio = 0.2;
constexpr qsizetype kImageBytes = 64 * 1024;

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString why;
    if (!inPrivateNetworkNamespace(&why)) {
        std::fprintf(stderr, "bench_jobs: refusing to update: %s\n", qPrintable(why));
        return 2;
    }
    const auto lab = labsim::loadLab(testnet::labFile(), &why);
    if (testnet::labFile().isEmpty() || !lab) {
        std::fprintf(stderr, "bench_jobs: run it through tools/netns-run.sh --lab bench/jobs-bench-lab.json (%s)\n",
                     qPrintable(why));
        return 2;
    }
    const CliHome home(QByteArray(kImageBytes, 'j'));
    if (home.image.isEmpty())
        return 2;
    const QProcessEnvironment environment = home.environment();
    QStringList devices;
    for (const labsim::LabDevice& device : lab->devices)
        devices << QStringLiteral("--ip") << device.ip.toString();

    // Whole runs, each the best of its rounds: what a loaded machine adds is not part of the comparison.
    const auto measure = [&](int jobs) {
        QProcess process;
        process.setProcessEnvironment(environment);
        QElapsedTimer clock;
        clock.start();
        process.start(QStringLiteral(KELVORA_CLI),
                      QStringList{QStringLiteral("update"), QStringLiteral("--file"), home.image,
                                  QStringLiteral("--jobs"), QString::number(jobs)} +
                          devices);
        const bool ended = process.waitForFinished(600000);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        if (!ended || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
            std::fprintf(stderr, "bench_jobs: --jobs %d failed (exit %d): %s\n", jobs, process.exitCode(),
                         process.readAllStandardError().right(2000).constData());
            return -1.0;
        }
        return seconds;
    };
    double sequential = 0;
    double parallel = 0;
    const QString loadBefore = machineLoad();
    for (int round = 0; round < kRounds; ++round) {
        const double one = measure(1);
        const double many = measure(kParallelJobs);
        if (one < 0 || many < 0)
            return 1;
        sequential = round == 0 ? one : std::min(sequential, one);
        parallel = round == 0 ? many : std::min(parallel, many);
    }
    const double ratio = parallel / sequential;
    std::printf("kelvora-cli update of %lld power supplies (%lld KiB each), best of %d, scans included: --jobs 1 "
                "%.2f s, --jobs %d %.2f s\n",
                qlonglong(lab->devices.size()), qlonglong(kImageBytes / 1024), kRounds, sequential, kParallelJobs,
                parallel);
    std::printf("ratio %.3f (target: at most %.1f); %s before, %s after\n", ratio, kTargetRatio, qPrintable(loadBefore),
                qPrintable(machineLoad()));
    return ratio <= kTargetRatio ? 0 : 1;
}

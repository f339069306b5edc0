// The command line's own cost: `kelvora-cli scan --format json` of a 1,000-device lab as a whole process, against the
// same scan through Client in this process, in the same invocation; the difference is the program's start-up,
// settings, catalog and JSON printing (target: under 50 ms). It scans, so it runs only inside the private test
// network:
//   tools/netns-run.sh --lab bench/cli-bench-lab.json -- build/bench/bench_cli
#include "core/configstore.h"
#include "discovery/client.h"
#include "netconfig/hostinterfaces.h"
#include "testsupport/netnscheck.h"
#include "testsupport/testnetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kRounds = 15;
constexpr qsizetype kLabDevices = 1000;
// Time for the simulator to send a thousand answers on a loaded machine; the same in both scans, so it is no
// part of the difference.
constexpr int kScanTimeMs = 800;

double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString why;
    if (!inPrivateNetworkNamespace(&why)) {
        std::fprintf(stderr, "bench_cli: refusing to scan: %s\n", qPrintable(why));
        return 2;
    }
    if (testnet::labFile().isEmpty()) {
        std::fprintf(stderr, "bench_cli: run it through tools/netns-run.sh --lab bench/cli-bench-lab.json\n");
        return 2;
    }
    // Both scans with the defaults of a fresh settings file and the same scan time.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    ScanOptions options;
    options.scanTimeMs = kScanTimeMs;
    const QList<interfaces_t> interfaces = netconfig::hostInterfaceEntries();

    QList<double> inProcessMs;
    QList<double> programMs;
    // The first round of each warms the caches of the system and of the catalog.
    for (int round = 0; round <= kRounds; ++round) {
        QElapsedTimer clock;
        clock.start();
        Client client;
        client.options = options;
        const qsizetype found = client.scan(interfaces).size();
        const double scanMs = double(clock.nsecsElapsed()) / 1e6;

        QProcess process;
        process.setProcessEnvironment(environment);
        clock.restart();
        process.start(QStringLiteral(KELVORA_CLI),
                      {QStringLiteral("scan"), QStringLiteral("--format"), QStringLiteral("json"),
                       QStringLiteral("--time"), QString::number(kScanTimeMs)});
        const bool ended = process.waitForFinished(60000);
        const double runMs = double(clock.nsecsElapsed()) / 1e6;
        const qsizetype printed = QJsonDocument::fromJson(process.readAllStandardOutput()).array().size();
        if (!ended || process.exitCode() != 0 || found != kLabDevices || printed != kLabDevices) {
            std::fprintf(stderr, "bench_cli: round %d: in process %lld devices, the program %lld (exit %d): %s\n",
                         round, qlonglong(found), qlonglong(printed), process.exitCode(),
                         process.readAllStandardError().constData());
            return 1;
        }
        if (round > 0) {
            inProcessMs.append(scanMs);
            programMs.append(runMs);
        }
    }

    const double reference = median(inProcessMs);
    const double program = median(programMs);
    std::printf("scan of %lld devices, median of %d: Client::scan in process %.1f ms, kelvora-cli scan --format json "
                "%.1f ms (ratio %.3f)\n",
                qlonglong(kLabDevices), kRounds, reference, program, program / reference);
    std::printf("kelvora-cli's own overhead (start-up, settings, catalog, JSON): %.1f ms (target: under 50 ms)\n",
                program - reference);
    return 0;
}

// Peak memory of a scan that receives a flood of 100,000 distinct replies. It scans, so it runs only inside the
// private test network, against the flood lab:
//   tools/netns-run.sh --lab tools/simulator/labs/flood-distinct-lab.json -- build/bench/bench_scanmemory
#include "discovery/client.h"
#include "testsupport/netnscheck.h"
#include "testsupport/testnetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

constexpr int kScanTimeMs = 2000;

// A line of /proc/self/status such as "VmHWM:  123456 kB", in MB.
double statusMegabytes(const char* key) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(qstrlen(key))).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString why;
    if (!inPrivateNetworkNamespace(&why)) {
        std::fprintf(stderr, "bench_scanmemory: refusing to scan: %s\n", qPrintable(why));
        return 2;
    }
    if (testnet::labFile().isEmpty()) {
        std::fprintf(stderr, "bench_scanmemory: run it through tools/netns-run.sh --lab flood-distinct-lab.json\n");
        return 2;
    }

    Client client;
    client.options.scanTimeMs = kScanTimeMs;
    QObject::connect(&client, &Client::signalUpdateProgressBar, &client, [] { QCoreApplication::processEvents(); });
    const double before = statusMegabytes("VmHWM:");
    QElapsedTimer elapsed;
    elapsed.start();
    const QList<Device_t> devices = client.scan(testnet::hostInterfaces());
    const qint64 scanMs = elapsed.elapsed();
    const double peak = statusMegabytes("VmHWM:");

    // What a flooding address answered beyond the devices it may list is counted, not kept.
    qsizetype leftOut = 0;
    for (const discovery::FloodingAddress& flood : client.floodingAddresses())
        leftOut += flood.devices - flood.listed;
    std::printf("scan of %lld ms: %lld devices kept, %lld further replies not kept, %lld further devices of flooding "
                "addresses counted\n",
                scanMs, qlonglong(devices.size()), qlonglong(client.droppedDevices()), qlonglong(leftOut));
    std::printf("peak memory of a scan receiving %lld distinct replies: %.1f MB (%.1f MB before the scan; target: at "
                "most 150 MB)\n",
                qlonglong(devices.size() + client.droppedDevices() + leftOut), peak, before);
    return 0;
}

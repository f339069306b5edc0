// A reply flood as a scan meets it: 100,000 binary replies with distinct MACs, each decoded and offered to the
// scan's device keeper (first of each MAC, at most 65,536 kept), then the duplicate removal of the scan's end.
#include "discovery/devicekeeper.h"
#include "discovery/replydecoder.h"
#include "simulator/replyencoder.h"
#include "timingreporter.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kReplies = 100000;
// Replies come from many addresses, a few devices each (as a lab where several share one), never more than one
// address may list.
constexpr int kRepliesPerAddress = 100;
const quint32 kFirstSource = QHostAddress(QStringLiteral("10.0.0.1")).toIPv4Address();

// One device of each family layout, as the simulator encodes them.
QList<labsim::LabDevice> templates() {
    auto device = [](const char* code, const char* serial, const char* firmware, const char* moduleId) {
        labsim::LabDevice d;
        d.code = QString::fromLatin1(code);
        d.ip = QHostAddress(QStringLiteral("10.77.0.20"));
        d.netmask = QHostAddress(QStringLiteral("255.255.255.0"));
        d.gateway = QHostAddress(QStringLiteral("10.77.0.254"));
        d.serial = QString::fromLatin1(serial);
        d.firmware = QString::fromLatin1(firmware);
        d.moduleId = QString::fromLatin1(moduleId);
        return d;
    };
    return {device("1100", "21Y05W001", "1.4.2", "M100"), device("2105", "21Y05W123", "1.2.0.3", "HV2K"),
            device("3100", "21Y05W1234", "2.0.1.0", "CT-200"), device("6100", "23Y11W0042", "1.0.0.7", "PWT")};
}

QList<QByteArray> floodOfReplies() {
    const QList<labsim::LabDevice> kinds = templates();
    QList<QByteArray> replies;
    replies.reserve(kReplies);
    for (int i = 0; i < kReplies; ++i) {
        labsim::LabDevice d = kinds.at(i % kinds.size());
        d.mac = QStringLiteral("02:00:00:%1:%2:%3")
                    .arg((i >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
                    .arg((i >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
                    .arg(i & 0xFF, 2, 16, QLatin1Char('0'))
                    .toUpper();
        replies.append(labsim::encodeBinaryReply(d));
    }
    return replies;
}

void BM_DecodeAndKeepBinaryReplies(benchmark::State& state) {
    const QList<QByteArray> replies = floodOfReplies();
    for (auto _ : state) {
        discovery::DeviceKeeper keeper;
        QList<Device_t> devices;
        devices.reserve(keeper.cap());
        for (qsizetype i = 0; i < replies.size(); ++i) {
            // As the scan meets a datagram of its batch: decoded where it was received.
            const QByteArrayView reply = replies.at(i);
            if (discovery::replyKind(reply) != discovery::ReplyKind::Binary)
                continue;
            keeper.keep(devices, discovery::decodeBinaryReply(reply), kFirstSource + quint32(i / kRepliesPerAddress));
        }
        discovery::removeDuplicates(devices);
        keeper.limit(devices, devices.size());
        benchmark::DoNotOptimize(devices.size());
        if (devices.size() != keeper.cap() || keeper.dropped() != kReplies - keeper.cap())
            state.SkipWithError("the keeper kept the wrong number of devices");
    }
    state.SetItemsProcessed(state.iterations() * kReplies);
}
BENCHMARK(BM_DecodeAndKeepBinaryReplies)->Unit(benchmark::kMillisecond)->MinTime(2.0);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    TimingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ms = reporter.time("BM_DecodeAndKeepBinaryReplies");
    if (ms > 0)
        std::printf("binary replies decoded and kept: %.0f per second (target: at least 200,000)\n",
                    kReplies / (ms / 1000.0));
    benchmark::Shutdown();
    return 0;
}

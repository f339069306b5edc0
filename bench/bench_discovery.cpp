// Discovery at facility scale, against the simulator answering for bench/scale-lab.json (55,536 devices on lab0,
// 10,000 on lab1). It scans, so it runs only inside the private test network:
//   tools/netns-run.sh --lab bench/scale-lab.json -- build/bench/bench_discovery
// Each figure stands beside a plain recvmmsg receiver on the same path in the same run (it reads and counts, and
// decodes nothing): the rate at which Client reads, decodes and keeps replies (target: at least 0.5 x the plain
// receiver's), how much of a 10,000- and of a 65,536-reply burst a scan with the default time keeps (targets: all,
// and at least 99 %, in each of five runs), and how long kelvora-cli scan takes to write 65,536 devices as JSON and
// as CSV once listening is over (target: 300 ms), beside Qt's own JSON writer for the same list.
#include "core/devicelist.h"
#include "discovery/client.h"
#include "discovery/discoveryprotocol.h"
#include "machineload.h"
#include "testsupport/labcapture.h"
#include "testsupport/netnscheck.h"
#include "testsupport/testnetwork.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Measures the scan's receiving and output by running Client and a bare socket loop in turn
// against the same lab. scanOnce times a Client scan through its progress signal, and the
// listening time it measured becomes the window given to plainReceive, so the scan has to come
// first in each pair. receiveRate and bursts repeat that pair kRuns times, while output times the
// writers on one scan's devices and then the whole command-line program. The runs share the lab
// and the discovery port, so they go one after another, with pauses between the scan and the plain
// receiver. main checks the network and the lab file before any of it.
constexpr int kRuns = 5;
// These two counts have to match the lab file: they are the expected replies in bursts, 10,000 for
// lab1 alone and 55,536 + 10,000 = 65,536 for both links.
constexpr qsizetype kMainLinkDevices = 55536;
constexpr qsizetype kSecondLinkDevices = 10000;
// Read from a default ScanOptions, so the benchmark follows the program's default when that
// changes.
const int kDefaultScanTimeMs = ScanOptions().scanTimeMs;
// The shortest listening time that still listens: 80 steps of 1 ms. Shorter than the lab takes to answer, so that
// both receivers meet more than they can read.
constexpr int kRateScanTimeMs = 80;
// Large enough for a whole burst to wait: 64 MiB over 65,536 replies is 1,024 bytes for each, the
// kernel's own overhead included.
constexpr int kReceiveQueueBytes = 64 * 1024 * 1024;
// Room for one datagram in the plain receiver's storage; the kernel cuts a longer one to this
// size.
constexpr int kSlotBytes = 2048;
constexpr int kBatch = 64;

using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The command line's last output byte is stamped with this and compared with the capture's
// monotonicNs, so both need the same clock.
qint64 monotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Keeps the order of the host's list, not that of the names. A name the host does not have is left
// out without a message, so the result can be shorter than the request, or empty.
QList<interfaces_t> interfacesNamed(const QStringList& names) {
    QList<interfaces_t> chosen;
    for (const interfaces_t& entry : testnet::hostInterfaces()) {
        if (names.contains(entry.name))
            chosen.append(entry);
    }
    return chosen;
}

// The system's count of datagrams dropped for a full receive queue, in this network namespace.
qint64 receiveBufferErrors() {
    QFile snmp(QStringLiteral("/proc/net/snmp"));
    if (!snmp.open(QIODevice::ReadOnly))
        return -1;
    QList<QByteArray> names;
    // The file gives each protocol two lines with the same prefix, first the column names and then
    // the values. The first "Udp: " line fills names, and the second is read at the position where
    // RcvbufErrors stood in the first.
    for (const QByteArray& line : snmp.readAll().split('\n')) {
        if (!line.startsWith("Udp: "))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (names.isEmpty()) {
            names = fields;
            continue;
        }
        // Column 0 is the "Udp:" label itself, so a real counter sits at 1 or above; indexOf gives
        // -1 for a missing name, and both cases end in -1.
        const qsizetype column = names.indexOf("RcvbufErrors");
        return column > 0 && column < fields.size() ? fields.at(column).toLongLong() : -1;
    }
    return -1;
}

// The discovery request on each interface, as the scan sends it.
void sendRequests(const QList<interfaces_t>& interfaces) {
    for (const interfaces_t& entry : interfaces) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        // Without this option the kernel refuses a send to the broadcast address.
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_port = htons(discovery::kDiscoveryPort);
        inet_pton(AF_INET, entry.ip.toLatin1().constData(), &local.sin_addr);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(discovery::kDiscoveryPort);
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0)
            ::sendto(fd, discovery::kDiscoveryRequest, discovery::kPrefixLength, 0, reinterpret_cast<sockaddr*>(&to),
                     sizeof to);
        ::close(fd);
    }
}

// What the plain receiver saw in one window; lastMs stays 0 when no reply came.
struct PlainRun {
    qsizetype replies = 0;
    double lastMs = 0; // when the last of them was read, from the request
};

// The reference: a socket where the scan's listener is, read with recvmmsg as fast as the replies come.
PlainRun plainReceive(const QList<interfaces_t>& interfaces, double windowMs) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    // SO_RCVBUFFORCE may go beyond net.core.rmem_max but needs CAP_NET_ADMIN; when it is refused,
    // the plain option asks for the same size and the kernel caps it at that limit.
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &kReceiveQueueBytes, sizeof kReceiveQueueBytes) != 0)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &kReceiveQueueBytes, sizeof kReceiveQueueBytes);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(discovery::kDiscoveryPort);
    local.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);

    // One block cut into kBatch slots: message i starts at i * 2048, so the third, i = 2, begins
    // at byte 4096.
    std::vector<char> storage(size_t(kBatch) * kSlotBytes);
    std::vector<iovec> vectors(kBatch);
    std::vector<mmsghdr> headers(kBatch);
    PlainRun run;
    const Clock::time_point start = Clock::now();
    // Sent only after the bind above, so that the earliest replies already find a queue; the clock
    // starts just before, and lastMs therefore includes the sending.
    sendRequests(interfaces);
    for (;;) {
        const double left = windowMs - msBetween(start, Clock::now());
        if (left <= 0)
            break;
        // Every header is set up afresh before each call, because recvmmsg writes its results,
        // such as lengths and flags, into the same structures.
        for (int i = 0; i < kBatch; ++i) {
            vectors[size_t(i)] = {storage.data() + size_t(i) * kSlotBytes, size_t(kSlotBytes)};
            headers[size_t(i)] = {};
            headers[size_t(i)].msg_hdr.msg_iov = &vectors[size_t(i)];
            headers[size_t(i)].msg_hdr.msg_iovlen = 1;
        }
        const int count = ::recvmmsg(fd, headers.data(), kBatch, MSG_DONTWAIT, nullptr);
        // Nothing waiting: sleep until a datagram comes or the window ends, then go round again,
        // where the time left is worked out anew.
        if (count <= 0) {
            // Nanoseconds keep the fraction of a millisecond: 12.5 ms left becomes 0 s and
            // 12,500,000 ns.
            const qint64 waitNs = qint64(left * 1e6);
            const timespec timeout{time_t(waitNs / 1000000000), long(waitNs % 1000000000)};
            pollfd readable{fd, POLLIN, 0};
            ::ppoll(&readable, 1, &timeout, nullptr);
            continue;
        }
        for (int i = 0; i < count; ++i) {
            // Its own request comes back too.
            const QByteArrayView bytes(storage.data() + size_t(i) * kSlotBytes, headers[size_t(i)].msg_len);
            // The length is tested first because first() may not ask for more bytes than the view
            // holds. Anything as long as the prefix that does not begin with the request counts as
            // a reply, with no further decoding.
            if (bytes.size() >= discovery::kPrefixLength &&
                bytes.first(discovery::kPrefixLength) != QByteArrayView(discovery::kDiscoveryRequest)) {
                ++run.replies;
                // Taken after recvmmsg returned, so it is when the program had the reply, not when
                // it reached the queue.
                run.lastMs = msBetween(start, Clock::now());
            }
        }
    }
    ::close(fd);
    return run;
}

// One Client scan with its timings and the state of its receive queue, copied out because the
// Client ends with scanOnce.
struct ScanRun {
    QList<Device_t> devices;
    QStringList warnings;
    int receiveQueueBytes = 0;
    bool receiveQueueForced = false;
    double listeningMs = 0;      // from the scan's start to its last listening step
    double afterListeningMs = 0; // from there until scan returned
    qint64 bufferErrors = 0;
};

// A scan as the window runs it: events are processed at every progress step.
ScanRun scanOnce(const QList<interfaces_t>& interfaces, int scanTimeMs) {
    Client client;
    client.options.scanTimeMs = scanTimeMs;
    Clock::time_point start;
    Clock::time_point listened;
    int steps = 0;
    // Progress value 0 marks the start, and each value 1 is one finished listening step; the one
    // numbered kListenSteps sets the end of listening. Both times depend on Client emitting these
    // values, so a change to its progress steps has to be followed here.
    QObject::connect(&client, &Client::signalUpdateProgressBar, &client, [&](int value) {
        if (value == 0)
            start = Clock::now();
        else if (value == 1 && ++steps == Client::kListenSteps)
            listened = Clock::now();
        // Runs after the time was taken, so events handled at the last listening step count
        // towards afterListeningMs.
        QCoreApplication::processEvents();
    });
    // The kernel's counter runs on from scan to scan, so only the difference across this one
    // belongs to it. It covers every UDP socket in the namespace, not just the scan's.
    const qint64 errorsBefore = receiveBufferErrors();
    ScanRun run;
    run.devices = client.scan(interfaces);
    // Read straight after scan returns, before the getters and the second read of /proc, so that
    // their cost stays out of the figure.
    run.afterListeningMs = msBetween(listened, Clock::now());
    run.listeningMs = msBetween(start, listened);
    run.warnings = client.scanWarnings();
    run.receiveQueueBytes = client.receiveQueueBytes();
    run.receiveQueueForced = client.receiveQueueForced();
    run.bufferErrors = receiveBufferErrors() - errorsBefore;
    return run;
}

// Takes its own copy to sort. With an even count it gives the upper of the two middle values: of
// 1, 2, 3 and 4 it returns 3. An empty list gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

void receiveRate(const QList<interfaces_t>& all) {
    std::printf("\nreplies read, decoded and kept per second, both receivers meeting the lab's 65,536 answers in "
                "the same listening time (median of %d)\n",
                kRuns);
    std::vector<double> clientRates;
    std::vector<double> plainRates;
    std::vector<double> ratios;
    for (int run = 0; run < kRuns; ++run) {
        const ScanRun scan = scanOnce(all, kRateScanTimeMs);
        // The listening time is shorter than the lab's answer, so replies are still coming when
        // the scan returns. The pause lets them pass before the next receiver opens its socket and
        // would count them as its own.
        QThread::msleep(300);
        const qsizetype plain = plainReceive(all, scan.listeningMs).replies;
        QThread::msleep(300);
        // Replies over milliseconds, times 1000: 40,000 devices in 80 ms make 500,000 per second.
        // The plain rate divides by the same time, so the ratio comes down to the two counts.
        const double clientRate = double(scan.devices.size()) / scan.listeningMs * 1000;
        const double plainRate = double(plain) / scan.listeningMs * 1000;
        clientRates.push_back(clientRate);
        plainRates.push_back(plainRate);
        // Kept for each run, so the median printed is that of the paired ratios and may differ
        // from the quotient of the two median rates.
        ratios.push_back(clientRate / plainRate);
        std::printf("  run %d: %.1f ms: Client %lld, plain receiver %lld\n", run + 1, scan.listeningMs,
                    qlonglong(scan.devices.size()), qlonglong(plain));
    }
    std::printf("receive rate: Client %.0f per second, plain recvmmsg receiver %.0f per second: ratio %.2f (target: "
                "at least 0.5)\n",
                median(clientRates), median(plainRates), median(ratios));
}

void bursts(const QString& what, const QList<interfaces_t>& interfaces, qsizetype expected, double share) {
    std::printf("\n%s: %lld replies, a scan with the default time (%d ms), %d runs\n", qPrintable(what),
                qlonglong(expected), kDefaultScanTimeMs, kRuns);
    // Both start at the full count and can only go down, so a run that finds more than expected
    // does not raise them.
    qsizetype worst = expected;
    qsizetype plainWorst = expected;
    std::vector<double> answeredMs;
    for (int run = 0; run < kRuns; ++run) {
        const ScanRun scan = scanOnce(interfaces, kDefaultScanTimeMs);
        QThread::msleep(300);
        const PlainRun reference = plainReceive(interfaces, scan.listeningMs);
        const qsizetype plain = reference.replies;
        // A run with replies missing has no time at which all were read, so it is left out of the
        // median; with no complete run the median is 0.
        if (plain == expected)
            answeredMs.push_back(reference.lastMs);
        QThread::msleep(300);
        worst = std::min(worst, scan.devices.size());
        plainWorst = std::min(plainWorst, plain);
        std::printf("  run %d: Client kept %lld (%lld dropped for a full receive queue), plain receiver %lld, in "
                    "%.1f ms\n",
                    run + 1, qlonglong(scan.devices.size()), qlonglong(scan.bufferErrors), qlonglong(plain),
                    scan.listeningMs);
        // Only a warning's first line is printed, to keep each run's report compact.
        for (const QString& warning : scan.warnings)
            std::printf("    %s\n", qPrintable(warning.section(QLatin1Char('\n'), 0, 0)));
    }
    // The share is a fraction and is printed as a percentage: 0.99 shows as 99, and a worst run of
    // 65,000 out of 65,536 as 99.18. The plain receiver's worst count is raised to at least 1 so
    // that the ratio never divides by zero.
    std::printf("%s: worst of %d runs %lld of %lld (%.2f %%; target: at least %.0f %%), plain receiver %lld (ratio "
                "%.3f)\n",
                qPrintable(what), kRuns, qlonglong(worst), qlonglong(expected),
                100.0 * double(worst) / double(expected), 100 * share, qlonglong(plainWorst),
                double(worst) / double(std::max<qsizetype>(plainWorst, 1)));
    // How fast the simulator answers, as the plain receiver saw it.
    const double listeningMs = (kDefaultScanTimeMs / Client::kListenSteps) * Client::kListenSteps;
    std::printf("%s: the lab's %lld answers all read %.1f ms after the request (median of the %zu runs in which the "
                "plain receiver got all; target for 65,536: 100 ms), %.2f x the listening time\n",
                qPrintable(what), qlonglong(expected), median(answeredMs), answeredMs.size(),
                median(answeredMs) / listeningMs);
}

// Qt's own writer for the same document, as the command line wrote it before: the reference for the output time.
QByteArray qtJson(const QList<Device_t>& devices) {
    QJsonArray array;
    for (const Device_t& device : devices) {
        QJsonObject object;
        // fieldNames() holds the plain fields at 0 to fieldCount - 1, in the order field(i) uses,
        // and the name for the extra information right after them, at index fieldCount.
        for (int i = 0; i < Device_t::fieldCount; ++i)
            object.insert(devicelist::fieldNames().at(i), *device.field(i));
        QJsonArray extra;
        for (const QMap<QString, QString>& property : device.extraInfo) {
            QJsonObject one;
            for (auto it = property.cbegin(); it != property.cend(); ++it)
                one.insert(it.key(), it.value());
            extra.append(one);
        }
        object.insert(devicelist::fieldNames().at(Device_t::fieldCount), extra);
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

// Times one call of whatever it is given; the callers store the result in a captured variable, so
// that assignment is part of the time.
template <typename Write> double timedMs(Write write) {
    const Clock::time_point start = Clock::now();
    write();
    return msBetween(start, Clock::now());
}

// The time measured around this includes opening the device and the flush in fclose, but no disk.
void writeToNull(const QByteArray& bytes) {
    if (FILE* null = std::fopen("/dev/null", "wb")) {
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), null);
        std::fclose(null);
    }
}

// kelvora-cli scan as a whole process: from the end of its listening time (its last request reached the lab, see
// the capture, then the listening time) until the last byte of its output came.
void commandLineOutput(const QString& format, e2e::LabCapture& capture) {
    // An empty home of its own, so the program starts from default settings instead of the user's;
    // it is deleted when this function returns.
    QTemporaryDir home;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), home.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    QString why;
    // Takes away what the capture already holds, such as the requests of the earlier scan, so that
    // the second takeNew returns only what came since.
    if (!capture.takeNew(&why)) {
        std::printf("  capture: %s\n", qPrintable(why));
        return;
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral(KELVORA_CLI), {QStringLiteral("scan"), QStringLiteral("--format"), format,
                                                QStringLiteral("--time"), QString::number(kDefaultScanTimeMs)});
    QByteArray output;
    qint64 endNs = -1; // when the last byte of the output came
    // Output can still be waiting after the process has ended, so the loop goes on until both are
    // done. The 100 ms wait only limits one pass; endNs moves on only when bytes really came.
    while (process.state() != QProcess::NotRunning || process.bytesAvailable() > 0) {
        process.waitForReadyRead(100);
        const QByteArray more = process.readAllStandardOutput();
        if (!more.isEmpty()) {
            output += more;
            endNs = monotonicNs();
        }
    }
    const std::optional<QList<labsim::CapturedDatagram>> captured = capture.takeNew(&why);
    qint64 lastRequestNs = -1;
    // The request goes out once for each interface, and listening is counted from the last of
    // them, hence the maximum.
    for (const labsim::CapturedDatagram& datagram : captured.value_or(QList<labsim::CapturedDatagram>())) {
        if (datagram.datagram.data == discovery::discoveryRequest())
            lastRequestNs = std::max(lastRequestNs, datagram.monotonicNs);
    }
    // Each CSV line ends in a newline and the first is the header: three newlines mean two
    // devices. Empty output would give -1 and is held at 0.
    const qsizetype devices = format == QLatin1String("json") ? QJsonDocument::fromJson(output).array().size()
                                                              : std::max<qsizetype>(output.count('\n') - 1, 0);
    // Whole milliseconds for each step, multiplied back: with 80 steps, a scan time of 1,000 ms
    // gives 12 ms a step and 960 ms of listening.
    const double listeningMs = (kDefaultScanTimeMs / Client::kListenSteps) * Client::kListenSteps;
    // With the last request at 5,000 ms, the last byte at 6,100 ms and 960 ms of listening, this
    // prints 140 ms. It prints -1 when either time is missing.
    std::printf("kelvora-cli scan --format %s: %lld devices, %.1f MB, written %.0f ms after listening ended (target: "
                "at most 300 ms)%s\n",
                qPrintable(format), qlonglong(devices), double(output.size()) / 1e6,
                lastRequestNs < 0 || endNs < 0 ? -1.0 : double(endNs - lastRequestNs) / 1e6 - listeningMs,
                lastRequestNs < 0 ? " (its requests were not in the capture)" : "");
    const QByteArray errors = process.readAllStandardError().trimmed();
    if (!errors.isEmpty())
        std::printf("    %s\n", errors.split('\n').constFirst().constData());
}

void output(const QList<interfaces_t>& all) {
    std::printf("\nwriting 65,536 devices once listening is over\n");
    // One scan supplies the list for every writer below, so their times compare the same devices.
    const ScanRun scan = scanOnce(all, kDefaultScanTimeMs);
    QByteArray json;
    QByteArray csv;
    const double jsonMs = timedMs([&] { json = devicelist::toJson(scan.devices); });
    const double jsonWriteMs = timedMs([&] { writeToNull(json); });
    const double csvMs = timedMs([&] { csv = devicelist::toCsv(scan.devices, "\n"); });
    const double csvWriteMs = timedMs([&] { writeToNull(csv); });
    QByteArray reference;
    const double qtMs = timedMs([&] { reference = qtJson(scan.devices); });
    std::printf("the scan's receive queue: %.0f MB in the kernel's accounting, %s\n",
                double(scan.receiveQueueBytes) / (1024 * 1024),
                scan.receiveQueueForced ? "beyond net.core.rmem_max" : "as net.core.rmem_max allows");
    std::printf("in process, %lld devices: the scan's end %.1f ms; JSON %.1f ms + %.1f ms to write (%.1f MB), CSV "
                "%.1f ms + %.1f ms to write; Qt's JSON writer for the same list %.1f ms (ratio %.3f)\n",
                qlonglong(scan.devices.size()), scan.afterListeningMs, jsonMs, jsonWriteMs, double(json.size()) / 1e6,
                csvMs, csvWriteMs, qtMs, jsonMs / qtMs);
    e2e::LabCapture capture;
    QString why;
    // Without a capture there is no time for the last request, so only the command-line part is
    // left out; the figures above are already printed.
    if (!capture.open(&why)) {
        std::printf("  no capture: %s\n", qPrintable(why));
        return;
    }
    for (const char* format : {"json", "csv"})
        commandLineOutput(QString::fromLatin1(format), capture);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString why;
    // Has to stay ahead of every scan and request below, since those broadcast on the real
    // interfaces of whatever network they run in.
    if (!inPrivateNetworkNamespace(&why)) {
        std::fprintf(stderr, "bench_discovery: refusing to scan: %s\n", qPrintable(why));
        return 2;
    }
    // The expected counts hold for this lab only, so another lab file would make the shares
    // meaningless.
    if (!testnet::labFile().endsWith(QLatin1String("scale-lab.json"))) {
        std::fprintf(stderr, "bench_discovery: run it through tools/netns-run.sh --lab bench/scale-lab.json\n");
        return 2;
    }
    const QList<interfaces_t> all = interfacesNamed({QStringLiteral("lab0"), QStringLiteral("lab1")});
    const QList<interfaces_t> second = interfacesNamed({QStringLiteral("lab1")});
    // The parts to run, all unless named: rate, bursts, output.
    const QStringList parts = app.arguments().mid(1);
    // Matches the arguments exactly; a misspelt name selects nothing and is not reported.
    const auto wanted = [&parts](const char* part) { return parts.isEmpty() || parts.contains(QLatin1String(part)); };
    std::printf("bench_discovery: %s\n", qPrintable(machineLoad()));
    if (wanted("rate"))
        receiveRate(all);
    if (wanted("bursts")) {
        // The last argument is the share that has to arrive: all 10,000 here, and 99 % of 65,536
        // for both links.
        bursts(QStringLiteral("burst of the second link"), second, kSecondLinkDevices, 1.0);
        bursts(QStringLiteral("burst of both links"), all, kMainLinkDevices + kSecondLinkDevices, 0.99);
    }
    if (wanted("output"))
        output(all);
    // The load is printed before and after, so that a reader can tell whether other work on the
    // machine disturbed the figures.
    std::printf("\nbench_discovery: %s\n", qPrintable(machineLoad()));
    return 0;
}

#include "discovery/client.h"
#include "discovery/discoveryprotocol.h"
#include "fakebridge.h"
#include "replyfixtures.h"
#include "testsupport/netnscheck.h"
#include "testsupport/privatenetwork.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

using namespace discovery;

namespace {

const QString kBridgeMac = QStringLiteral("00:20:4A:AB:CD:EF");
const QString kBinaryMac = QStringLiteral("00:11:22:33:44:AB");
const QString kJsonMac = QStringLiteral("02:00:00:00:00:01");

// Instruments and a serial bridge on the private network, answering from their own thread with plain
// sockets: the scan's thread never hands them any event processing.
class Responder {
public:
    std::atomic<int> broadcastRequests{0};
    std::atomic<int> unicastRequests{0};
    std::atomic<int> bridgeQueries{0};
    // Set by the test while the worker runs.
    std::atomic<int> lateReplyDelayMs{1500};
    std::atomic<int> burst{1}; // binary replies, of as many devices, per broadcast request
    // The devices of a burst beyond the first answer from addresses of their own, this many to an address (the most
    // a scan lists from one address is 256).
    static constexpr int kBurstDevicesPerAddress = 250;

    explicit Responder(const QStringList& burstAddresses) {
        discovery = openUdp(kDiscoveryPort, INADDR_ANY);
        bridge = openUdp(kBridgePort, INADDR_ANY);
        for (const QString& address : burstAddresses)
            burstSockets.push_back(openUdp(0, QHostAddress(address).toIPv4Address()));
        worker = std::thread([this] { run(); });
    }
    ~Responder() {
        stop = true;
        worker.join();
        ::close(discovery);
        ::close(bridge);
        for (int fd : burstSockets)
            ::close(fd);
    }
    bool ready() const {
        return discovery >= 0 && bridge >= 0 &&
               std::all_of(burstSockets.cbegin(), burstSockets.cend(), [](int fd) { return fd >= 0; });
    }

private:
    using Clock = std::chrono::steady_clock;

    static int openUdp(quint16 port, quint32 host) {
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(host);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    static void sendTo(int fd, const QByteArray& bytes, const sockaddr_in& to) {
        ::sendto(fd, bytes.constData(), size_t(bytes.size()), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    }

    static sockaddr_in limitedBroadcast() {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kDiscoveryPort);
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        return to;
    }

    void run() {
        while (!stop) {
            pollfd fds[2] = {{discovery, POLLIN, 0}, {bridge, POLLIN, 0}};
            ::poll(fds, 2, 10);
            if (fds[0].revents & POLLIN)
                onDiscovery();
            if (fds[1].revents & POLLIN)
                onBridge();
            while (!late.empty() && late.front() <= Clock::now()) {
                late.erase(late.begin());
                sendTo(discovery, binaryReply(0x12, 0x00, {{14, QByteArray::fromHex("000000000099")}}),
                       limitedBroadcast());
            }
        }
    }

    static QByteArray receive(int fd, sockaddr_in& from) {
        QByteArray bytes(65536, '\0');
        socklen_t length = sizeof(from);
        const ssize_t n =
            ::recvfrom(fd, bytes.data(), size_t(bytes.size()), 0, reinterpret_cast<sockaddr*>(&from), &length);
        bytes.resize(n > 0 ? n : 0);
        return bytes;
    }

    void onDiscovery() {
        sockaddr_in from{};
        if (receive(discovery, from) != discoveryRequest())
            return;
        if (ntohs(from.sin_port) == kDiscoveryPort) {
            ++broadcastRequests;
            QByteArray reply = binaryReply(0x11, 0x00, {{44, "1.4.2\r\n21Y05W001\r\nM100\r\nx\r\n1\r\n"}});
            sendTo(discovery, reply, limitedBroadcast());
            for (int i = 1, n = burst; i < n; ++i) {
                reply[18] = char(i >> 8);
                reply[19] = char(i);
                const size_t socket = size_t((i - 1) / kBurstDevicesPerAddress);
                sendTo(socket < burstSockets.size() ? burstSockets[socket] : discovery, reply, limitedBroadcast());
            }
            late.push_back(Clock::now() + std::chrono::milliseconds(lateReplyDelayMs.load()));
        } else {
            ++unicastRequests;
            const QByteArray json = "MIRAvox MS2:{\"CODE\":\"2100\",\"MAC\":\"" + kJsonMac.toLatin1() + "\"}";
            // Answered twice: decoded once.
            sendTo(discovery, json, from);
            sendTo(discovery, "MIRAvox MS2:{\"CODE\":\"9999\"}", from);
        }
    }

    void onBridge() {
        sockaddr_in from{};
        if (receive(bridge, from) != bridgeQuery())
            return;
        ++bridgeQueries;
        const QByteArray reply = QByteArray(24, '\0') + QByteArray::fromHex("00204aabcdef");
        sendTo(bridge, reply, from);
        sendTo(bridge, reply, from);
    }

    int discovery = -1;
    int bridge = -1;
    std::vector<int> burstSockets;
    std::atomic<bool> stop{false};
    std::vector<Clock::time_point> late;
    std::thread worker;
};

// Enough for the largest burst.
constexpr int kBurstAddresses = 16;

interfaces_t entry(const char* name, const char* ip, bool selected = true) {
    return {QString::fromLatin1(name), QString::fromLatin1(ip), QString::fromLatin1(privatenet::kNetmask), selected};
}

QStringList macsOf(const QList<Device_t>& devices) {
    QStringList macs;
    for (const Device_t& d : devices)
        macs.append(d.mac);
    return macs;
}

} // namespace

class TestScan : public QObject {
    Q_OBJECT

public:
    explicit TestScan(const QString& reason)
        : skipReason(reason) {}

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void findsEveryKindOfDevice();
    void interfaceEntriesAreFiltered();
    void nothingToScan();
    void scanLastsTheTimeAsked();
    void burstOfRepliesIsKept();
    void replyDuringProbesIsNotRead();
    void floodDoesNotStretchTheListening();

private:
    QString skipReason;
    std::unique_ptr<BridgeRack> rack;
    FakeBridge* bridge = nullptr;
    std::unique_ptr<Responder> responder;
};

void TestScan::initTestCase() {
    if (!skipReason.isEmpty())
        QSKIP(qPrintable(skipReason));
    QVERIFY(inPrivateNetworkNamespace());
}

void TestScan::init() {
    const QStringList burstAddresses = privatenet::addDeviceAddresses(kBurstAddresses);
    QCOMPARE(burstAddresses.size(), kBurstAddresses);
    responder = std::make_unique<Responder>(burstAddresses);
    QVERIFY(responder->ready());
    rack = std::make_unique<BridgeRack>();
    bridge = rack->add();
    bridge->versionAnswer = "#MVER:LUMA-DRIVER:x:2.1.0\r\n";
    bridge->serialAnswer = "21Y05W001\r\n";
    QVERIFY(rack->start(bridge, QStringLiteral("0.0.0.0"), kBridgeTcpPort));
}

void TestScan::cleanup() {
    rack.reset();
    responder.reset();
}

void TestScan::findsEveryKindOfDevice() {
    Client client;
    client.options.sendUnicast = true;
    client.options.startIp = QHostAddress(QString::fromLatin1(privatenet::kDeviceAddress));
    client.options.endIp = client.options.startIp;
    QSignalSpy progress(&client, &Client::signalUpdateProgressBar);

    // Nothing processes events while the scan listens: the replies are read all the same.
    const QList<Device_t> devices = client.scan({entry("v0", privatenet::kHostAddress)});

    QCOMPARE(progress.size(), 82);
    QCOMPARE(progress.first().first().toInt(), 0);
    QCOMPARE(progress.last().first().toInt(), 100);
    for (int i = 1; i <= 80; ++i)
        QCOMPARE(progress.at(i).first().toInt(), 1);

    QCOMPARE(responder->unicastRequests.load(), 1);
    QCOMPARE(responder->broadcastRequests.load(), 1);
    QCOMPARE(responder->bridgeQueries.load(), 1);
    QCOMPARE(devices.size(), 3);
    const QStringList macs = macsOf(devices);
    QCOMPARE(QSet<QString>(macs.cbegin(), macs.cend()), (QSet<QString>{kBinaryMac, kJsonMac, kBridgeMac}));
    // Probed bridges come last.
    const Device_t& probed = devices.last();
    QCOMPARE(probed.code, QStringLiteral("4200"));
    QCOMPARE(probed.mac, kBridgeMac);
    QCOMPARE(probed.ip, QString::fromLatin1(privatenet::kHostAddress));
    QCOMPARE(probed.serialNumber, QStringLiteral("21Y05W001"));
    for (const Device_t& d : devices) {
        if (d.mac == kBinaryMac) {
            QCOMPARE(d.code, QStringLiteral("1100"));
            QCOMPARE(d.dhcp, QStringLiteral("1"));
        } else if (d.mac == kJsonMac) {
            QCOMPARE(d.code, QStringLiteral("2100"));
        }
    }

    // The late reply comes after the listening time and is never read.
    QTest::qWait(responder->lateReplyDelayMs.load() + 300);
    QCOMPARE(client.devices(), devices);
}

void TestScan::interfaceEntriesAreFiltered() {
    Client client;
    const QList<Device_t> devices = client.scan({
        entry("v0", privatenet::kHostAddress),
        entry("Docker0", privatenet::kHostAddress), // the same device answers twice: listed once
        entry("docker0", privatenet::kHostAddress),
        entry("v0", privatenet::kHostAddress, false),
        entry("zero", "0.0.0.0"),
        entry("not an address", "v0"),
    });
    QCOMPARE(responder->broadcastRequests.load(), 2);
    QCOMPARE(responder->bridgeQueries.load(), 2);
    QCOMPARE(macsOf(devices), (QStringList{kBinaryMac, kBridgeMac}));
    // Four bridge answers, one probe.
    QCOMPARE(bridge->commands(), (QList<QByteArray>{"MVER\r\n", "MRG:22\r\n"}));
}

void TestScan::nothingToScan() {
    Client client;
    client.options.scanTimeMs = 400;
    QSignalSpy progress(&client, &Client::signalUpdateProgressBar);
    QElapsedTimer elapsed;
    elapsed.start();
    QVERIFY(client.scan({}).isEmpty());
    QVERIFY(elapsed.elapsed() >= 400);
    QCOMPARE(progress.size(), 82);
    QCOMPARE(responder->broadcastRequests.load(), 0);

    // A negative time from a hand-edited configuration listens for no time at all.
    client.options.scanTimeMs = -400;
    QVERIFY(client.scan({}).isEmpty());
    QCOMPARE(progress.size(), 2 * 82);
}

void TestScan::scanLastsTheTimeAsked() {
    Client client;
    client.options.scanTimeMs = 3000;
    QElapsedTimer elapsed;
    elapsed.start();
    const QList<Device_t> devices = client.scan({entry("v0", privatenet::kHostAddress)});
    const qint64 ms = elapsed.elapsed();
    QVERIFY(!devices.isEmpty());
    // The listening time (80 steps of 3000 / 80 ms), then the probe of the one bridge, which answers at once; the
    // rest is slack for a loaded machine, well short of a second listening time.
    QVERIFY2(ms >= 80 * (3000 / 80), qPrintable(QString::number(ms)));
    QVERIFY2(ms < 4500, qPrintable(QStringLiteral("a scan of 3000 ms took %1 ms").arg(ms)));
}

void TestScan::burstOfRepliesIsKept() {
    // Far more than a default receive queue holds; they all come within one listening step.
    responder->burst = 3000;
    Client client;
    client.options.scanTimeMs = 2400;
    const QList<Device_t> devices = client.scan({entry("v0", privatenet::kHostAddress)});
    // The burst, the bridge and the late reply, which comes within this longer listening time.
    QCOMPARE(devices.size(), responder->burst.load() + 2);
}

void TestScan::replyDuringProbesIsNotRead() {
    // A slow instrument behind the bridge keeps the probes busy while the late reply arrives.
    rack.reset();
    rack = std::make_unique<BridgeRack>();
    bridge = rack->add();
    bridge->versionAnswer = "#MVER:OTHER:1.0\r\n";
    bridge->answerDelayMs = 1000;
    QVERIFY(rack->start(bridge, QStringLiteral("0.0.0.0"), kBridgeTcpPort));
    responder->lateReplyDelayMs = 300;

    Client client;
    client.options.scanTimeMs = 80;
    // As the main window does: events are processed at every progress signal, the final 100 included.
    connect(&client, &Client::signalUpdateProgressBar, &client, [] { QCoreApplication::processEvents(); });
    const QList<Device_t> devices = client.scan({entry("v0", privatenet::kHostAddress)});
    QCOMPARE(macsOf(devices), (QStringList{kBinaryMac, kBridgeMac}));
}

void TestScan::floodDoesNotStretchTheListening() {
    // One MAC's reply as fast as four threads send it, for far longer than the listening time: faster than any
    // reader takes them.
    std::atomic<bool> stop{false};
    auto send = [&stop, this] {
        // As a faulty device would: in answer to the request, after the genuine replies (a flood that came first
        // would fill the receive queue before they arrive, and the system would drop them).
        while (responder->broadcastRequests == 0 && !stop)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        const int on = 1;
        setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on));
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(kDiscoveryPort);
        to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
        const QByteArray reply = binaryReply(0x21, 0x05, {{14, QByteArray::fromHex("0aff00000001")}});
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (!stop && std::chrono::steady_clock::now() < end)
            ::sendto(fd, reply.constData(), size_t(reply.size()), 0, reinterpret_cast<const sockaddr*>(&to),
                     sizeof(to));
        ::close(fd);
    };
    std::vector<std::thread> flood;
    for (int i = 0; i < 4; ++i)
        flood.emplace_back(send);
    Client client;
    client.options.scanTimeMs = 400;
    connect(&client, &Client::signalUpdateProgressBar, &client, [] { QCoreApplication::processEvents(); });
    QElapsedTimer elapsed;
    elapsed.start();
    const QList<Device_t> devices = client.scan({entry("v0", privatenet::kHostAddress)});
    const qint64 ms = elapsed.elapsed();
    stop = true;
    for (std::thread& thread : flood)
        thread.join();
    // The listening time and the probe of the one bridge, with slack for a loaded machine.
    QVERIFY2(ms < 400 + 3000, qPrintable(QString::number(ms)));
    const QStringList macs = macsOf(devices);
    QVERIFY(macs.contains(kBinaryMac));
    QVERIFY(macs.contains(kBridgeMac));
    QCOMPARE(macs.count(QStringLiteral("0A:FF:00:00:00:01")), 1);
}

int main(int argc, char** argv) {
    const QString skipReason = privatenet::enterPrivateNetwork();
    QCoreApplication app(argc, argv);
    TestScan test(skipReason);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_scan.moc"

#include "bridgeprobe.h"
#include "client.h"
#include "fakebridge.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThreadPool>

#include <poll.h>

using namespace discovery;

namespace {

quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString loopback(int n) {
    return QStringLiteral("127.0.71.%1").arg(n);
}

} // namespace

class TestBridgeProbe : public QObject {
    Q_OBJECT

private slots:
    void lineCollector_data();
    void lineCollector();
    void versionAnswer_data();
    void versionAnswer();
    void readReplyLine_data();
    void readReplyLine();
    void probe_data();
    void probe();
    void probesShareThePool();
    void negativeWaitsDoNotBlock();
};

void TestBridgeProbe::lineCollector_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("complete");

    QTest::newRow("one chunk") << QByteArrayList{"#MVER:A:b:1\r\n"} << 100 << QByteArray("#MVER:A:b:1\r\n")
                               << "#MVER:A:b:1" << true;
    QTest::newRow("pieces") << QByteArrayList{"#MV", "", "ER", "\r\n"} << 100 << QByteArray("#MVER\r\n") << "#MVER"
                            << true;
    QTest::newRow("stops at the chunk with the CR")
        << QByteArrayList{"ab\rc", "d\n", "late"} << 100 << QByteArray("ab\rc") << "ab\rc" << true;
    QTest::newRow("no CR yet") << QByteArrayList{"  21Y05W001 ", "\n"} << 100 << QByteArray("  21Y05W001 \n")
                               << "21Y05W001" << false;
    QTest::newRow("limit reached without CR")
        << QByteArrayList{"0123456789", "abc"} << 8 << QByteArray("01234567") << "01234567" << true;
    QTest::newRow("CR past the limit is not seen")
        << QByteArrayList{"0123456789\r"} << 10 << QByteArray("0123456789") << "0123456789" << true;
    QTest::newRow("UTF-8 text") << QByteArrayList{"\xc2\xb5", "A\r"} << 100
                                << QByteArray("\xc2\xb5"
                                              "A\r")
                                << QStringLiteral(u"µA") << true;
}

void TestBridgeProbe::lineCollector() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(int, limit);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, complete);
    LineCollector line(limit);
    for (const QByteArray& chunk : std::as_const(chunks)) {
        if (line.feed(chunk))
            break;
    }
    QCOMPARE(line.bytes(), bytes);
    QCOMPARE(line.text(), text);
    QCOMPARE(line.isComplete(), complete);
    QCOMPARE(LineCollector().room(), kMaxReplyLineBytes);
}

void TestBridgeProbe::versionAnswer_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("identified");
    QTest::addColumn<bool>("luma");
    QTest::addColumn<QString>("firmware");
    QTest::newRow("luma") << "#MVER:LUMA-DRIVER:x:2.1.0" << true << true << "2.1.0";
    QTest::newRow("luma, empty fields kept") << "#MVER:LUMA-DRIVER::" << true << true << "";
    QTest::newRow("three fields") << "#MVER:OTHER:2.1.0" << true << false << "";
    QTest::newRow("luma, three fields") << "#MVER:LUMA-DRIVER:2.1.0" << true << false << "";
    QTest::newRow("luma, five fields") << "#MVER:LUMA-DRIVER:x:2.1.0:y" << true << false << "";
    QTest::newRow("other model") << "#MVER:OTHER:x:2.1.0" << true << false << "";
    QTest::newRow("model in lower case") << "#MVER:luma-driver:x:2.1.0" << true << false << "";
    QTest::newRow("tag with a suffix") << "#MVERX:LUMA-DRIVER:x:2.1.0" << true << false << "";
    QTest::newRow("lower-case tag") << "#mver:LUMA-DRIVER:x:2.1.0" << false << false << "";
    QTest::newRow("nothing") << "" << false << false << "";
}

void TestBridgeProbe::versionAnswer() {
    QFETCH(QString, answer);
    QFETCH(bool, identified);
    QFETCH(bool, luma);
    QFETCH(QString, firmware);
    const VersionAnswer version = interpretVersionAnswer(answer);
    QCOMPARE(version.identified, identified);
    QCOMPARE(version.luma, luma);
    QCOMPARE(version.firmwareVersion, firmware);
}

using Chunks = QList<FakeBridge::Chunk>;

void TestBridgeProbe::readReplyLine_data() {
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<bool>("chatty");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("expectedSize");
    QTest::addColumn<int>("waitMs");

    QTest::newRow("answer with CR") << Chunks{{0, "#MVER:LUMA-DRIVER:x:2.1.0\r\n"}} << false
                                    << "#MVER:LUMA-DRIVER:x:2.1.0" << -1 << 200;
    QTest::newRow("answer in pieces") << Chunks{{0, "#MVER:"}, {40, "LUMA-DRIVER:x"}, {80, ":2.1.0\r\n"}} << false
                                      << "#MVER:LUMA-DRIVER:x:2.1.0" << -1 << 200;
    QTest::newRow("answer without CR") << Chunks{{0, "21Y05W001"}} << false << "21Y05W001" << -1 << 200;
    QTest::newRow("bytes after the CR in the same piece")
        << Chunks{{0, "one\r\ntwo\r\n"}} << false << "one\r\ntwo" << -1 << 200;
    QTest::newRow("silent peer") << Chunks{} << false << "" << -1 << 200;
    QTest::newRow("flood without CR stops at the byte limit")
        << Chunks{{0, QByteArray(1 << 20, 'A')}} << false << "" << int(kMaxReplyLineBytes) << 200;
    QTest::newRow("chatty peer stops at the time limit") << Chunks{} << true << "" << -2 << 200;
    // A wait of 0 still takes what has already arrived.
    QTest::newRow("no wait, answer already there")
        << Chunks{{0, "#MVER:LUMA-DRIVER:x:2.1.0\r\n"}} << false << "#MVER:LUMA-DRIVER:x:2.1.0" << -1 << 0;
    QTest::newRow("no wait, silent peer") << Chunks{} << false << "" << -1 << 0;
}

void TestBridgeProbe::readReplyLine() {
    QFETCH(Chunks, chunks);
    QFETCH(bool, chatty);
    QFETCH(QString, expected);
    QFETCH(int, expectedSize);
    QFETCH(int, waitMs);

    BridgeRack rack;
    FakeBridge* peer = rack.add();
    peer->onConnect = chunks;
    peer->chatty = chatty;
    const quint16 port = rack.start(peer, QStringLiteral("127.0.0.1"));
    QVERIFY(port);

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(5000));
    if (waitMs == 0 && !chunks.isEmpty()) {
        // Let the answer reach the socket without reading it.
        pollfd fd{int(socket.socketDescriptor()), POLLIN, 0};
        QCOMPARE(::poll(&fd, 1, 5000), 1);
    }
    QElapsedTimer elapsed;
    elapsed.start();
    const QString answer = Client::readReplyLine(socket, waitMs);
    // Every case ends on its own, well within the overall cap of ten waits.
    QVERIFY2(elapsed.elapsed() < kReplyLineWaitFactor * waitMs + 2000, qPrintable(QString::number(elapsed.elapsed())));
    if (expectedSize == -1) {
        QCOMPARE(answer, expected);
    } else if (expectedSize == -2) {
        QVERIFY(!answer.isEmpty());
        QVERIFY(answer.size() < kMaxReplyLineBytes);
        QCOMPARE(answer, QString(answer.size(), QLatin1Char('x')));
    } else {
        QCOMPARE(answer.size(), expectedSize);
    }
}

void TestBridgeProbe::probe_data() {
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<QByteArray>("versionAnswer");
    QTest::addColumn<QByteArray>("serialAnswer");
    QTest::addColumn<QStringList>("expected"); // code, ID, group, description, SN, FW
    QTest::addColumn<QByteArrayList>("commands");

    const QByteArrayList both{"MVER\r\n", "MRG:22\r\n"};
    const QByteArrayList version{"MVER\r\n"};
    QTest::newRow("connection refused") << false << QByteArray() << QByteArray()
                                        << QStringList{"4100", "", "", "", "", ""} << QByteArrayList{};
    QTest::newRow("luma driver") << true << QByteArray("#MVER:LUMA-DRIVER:x:2.1.0\r\n") << QByteArray("21Y05W001\r\n")
                                 << QStringList{"4200",      "21Y05W001", "LUMA-DRIVER", "Bipolar Power Supply",
                                                "21Y05W001", "2.1.0"}
                                 << both;
    QTest::newRow("luma driver, no serial answer")
        << true << QByteArray("#MVER:LUMA-DRIVER:x:2.1.0\r") << QByteArray()
        << QStringList{"4200", "", "LUMA-DRIVER", "Bipolar Power Supply", "", "2.1.0"} << both;
    QTest::newRow("three fields") << true << QByteArray("#MVER:OTHER:2.1.0\r\n") << QByteArray("x\r\n")
                                  << QStringList{"4100", "", "xPort", "xPort Device", "", ""} << version;
    QTest::newRow("other model") << true << QByteArray("#MVER:OTHER:x:2.1.0\r\n") << QByteArray("x\r\n")
                                 << QStringList{"4100", "", "xPort", "xPort Device", "", ""} << version;
    QTest::newRow("lower-case tag") << true << QByteArray("#mver:LUMA-DRIVER:x:2.1.0\r\n") << QByteArray("x\r\n")
                                    << QStringList{"4100", "", "", "", "", ""} << version;
    QTest::newRow("silent instrument") << true << QByteArray() << QByteArray()
                                       << QStringList{"4100", "", "", "", "", ""} << version;
}

void TestBridgeProbe::probe() {
    QFETCH(bool, reachable);
    QFETCH(QByteArray, versionAnswer);
    QFETCH(QByteArray, serialAnswer);
    QFETCH(QStringList, expected);
    QFETCH(QByteArrayList, commands);

    BridgeRack rack;
    FakeBridge* bridge = rack.add();
    bridge->versionAnswer = versionAnswer;
    bridge->serialAnswer = serialAnswer;
    Client client;
    client.waitConnectedMs = 2000;
    client.waitWrittenMs = 500;
    client.waitReadMs = 300;
    if (reachable) {
        client.bridgeProbePort = rack.start(bridge, QStringLiteral("127.0.0.1"));
        QVERIFY(client.bridgeProbePort);
    } else {
        client.bridgeProbePort = closedPort();
    }

    client.probeBridgeDevice(QStringLiteral("127.0.0.1"), QStringLiteral("00:20:4a:ab:cd:ef"));
    const QList<Device_t> devices = client.devices();
    QCOMPARE(devices.size(), 1);
    const Device_t& d = devices.first();
    QCOMPARE((QStringList{d.code, d.moduleId, d.group, d.description, d.serialNumber, d.firmwareVersion}), expected);
    QCOMPARE(d.mac, QStringLiteral("00:20:4A:AB:CD:EF"));
    QCOMPARE(d.ip, QStringLiteral("127.0.0.1"));
    QCOMPARE(d.netmask, QStringLiteral("255.255.255.0"));
    QCOMPARE(d.gateway, QStringLiteral("192.168.0.1"));
    QCOMPARE(d.dhcp, QStringLiteral("NA"));
    QVERIFY(d.brand.isEmpty());
    QVERIFY(d.extraInfo.isEmpty());
    if (reachable)
        QTRY_COMPARE(bridge->commands(), commands);
}

void TestBridgeProbe::probesShareThePool() {
    constexpr int bridgeCount = 12;
    std::atomic<int> busy{0};
    std::atomic<int> mostBusy{0};
    BridgeRack rack;
    Client client;
    QList<Device_t> records;
    quint16 port = 0;
    for (int i = 1; i <= bridgeCount; ++i) {
        FakeBridge* bridge = rack.add();
        bridge->versionAnswer = "#MVER:OTHER:1.0\r\n";
        bridge->answerDelayMs = 300;
        bridge->busy = &busy;
        bridge->mostBusy = &mostBusy;
        // Distinct loopback addresses, one port: as bridges on one network.
        port = rack.start(bridge, loopback(i), port);
        QVERIFY2(port, qPrintable(loopback(i)));
        Device_t record;
        record.ip = loopback(i);
        record.mac = QStringLiteral("00:20:4a:00:00:%1").arg(i, 2, 16, QLatin1Char('0'));
        records.append(record);
    }
    client.bridgeProbePort = port;
    client.threadCount = 10;
    client.waitConnectedMs = 2000;
    client.waitWrittenMs = 1000;
    client.waitReadMs = 2000;

    client.processLumaDevices(records);

    const QList<Device_t> devices = client.devices();
    QCOMPARE(devices.size(), bridgeCount);
    QSet<QString> macs;
    for (const Device_t& d : devices) {
        QCOMPARE(d.group, QStringLiteral("xPort"));
        macs.insert(d.mac);
    }
    QCOMPARE(macs.size(), bridgeCount);
    QCOMPARE(mostBusy.load(), 10);
    QCOMPARE(QThreadPool::globalInstance()->maxThreadCount(), 10);
}

void TestBridgeProbe::negativeWaitsDoNotBlock() {
    // Read from a hand-edited configuration: -1 must not become "no time-out" in the socket calls.
    BridgeRack rack;
    FakeBridge* bridge = rack.add();
    Client client;
    client.bridgeProbePort = rack.start(bridge, QStringLiteral("127.0.0.1"));
    QVERIFY(client.bridgeProbePort);
    client.waitConnectedMs = 2000;
    client.waitWrittenMs = -1;
    client.waitReadMs = -1;
    client.probeBridgeDevice(QStringLiteral("127.0.0.1"), QStringLiteral("00:20:4A:00:00:01"));
    client.waitConnectedMs = -1;
    client.probeBridgeDevice(QStringLiteral("127.0.0.1"), QStringLiteral("00:20:4A:00:00:02"));
    QCOMPARE(client.devices().size(), 2);
    QCOMPARE(client.devices().first().code, QStringLiteral("4100"));
}

QTEST_GUILESS_MAIN(TestBridgeProbe)
#include "tst_bridgeprobe.moc"

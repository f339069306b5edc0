/*
 * Tests how a serial bridge is asked over TCP what it is, from single bytes up to many probes at
 * once. The lower tests feed bytes or text straight into the collector and the answer rules; the
 * upper ones let a Client talk to fake bridges on loopback addresses. A probe sends MVER, asks for
 * the serial number only if the version line names a luma driver, and leaves one record in the
 * client's device list even when it learns nothing. The fake's answers are set before it starts,
 * and the client's port before it probes.
 */
#include "discovery/bridgeprobe.h"
#include "discovery/client.h"
#include "fakebridge.h"

#include <QElapsedTimer>
#include <QTest>
#include <QThreadPool>

#include <poll.h>

using namespace discovery;

namespace {

// Lets the system pick a free port and gives it up again when the server object goes out of scope,
// so a connection to it is refused as long as nothing else takes the port in between.
quint16 closedPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

QString loopback(int n) {
    return QStringLiteral("127.0.71.%1").arg(n);
}

// Time limits for one probe, in the order the braces in the tests give them: {2000, 500, 300}
// allows 2 s to connect, 500 ms to write and 300 ms to read.
struct ProbeWaits {
    int connectedMs;
    int writtenMs;
    int readMs;
};

// One fake bridge on 127.0.0.1 and a client that probes it with these waits: set up `bridge`, then start() it.
struct ProbedBridge {
    explicit ProbedBridge(ProbeWaits waits) {
        client.options.waitConnectedMs = waits.connectedMs;
        client.options.waitWrittenMs = waits.writtenMs;
        client.options.waitReadMs = waits.readMs;
    }
    // False when it cannot listen.
    bool start() {
        // The port is known only once the fake listens, so the client can be pointed at it no
        // earlier than here.
        client.bridgeProbePort = rack.start(bridge, QStringLiteral("127.0.0.1"));
        return client.bridgeProbePort != 0;
    }

    // The order of these members matters: bridge comes from rack, so rack must be constructed
    // first. Destruction runs the other way, so the client is gone before the rack it talks to.
    BridgeRack rack;
    FakeBridge* bridge = rack.add();
    Client client;
};

} // namespace

class TestBridgeProbe : public QObject {
    Q_OBJECT

private slots:
    void lineCollector_data();
    void lineCollector();
    void answerRules_data();
    void answerRules();
    void versionAnswer_data();
    void versionAnswer();
    void readReplyLine_data();
    void readReplyLine();
    void probe_data();
    void probe();
    void probeEndsWithinItsBudget();
    void probePlan_data();
    void probePlan();
    void oneProbePerAddress();
    void probesShareThePool();
    void negativeWaitsDoNotBlock();
};

// complete means that no more bytes are wanted, either because a CR came or because the limit is
// reached. The chunk that holds the CR is kept whole, so the c after it stays; what may follow a
// CR is decided later, by judgeAnswer.
void TestBridgeProbe::lineCollector_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("complete");

    QTest::newRow("one chunk") << QByteArrayList{"#MVER:A:b:1\r\n"} << 100 << QByteArray("#MVER:A:b:1\r\n") << true;
    QTest::newRow("pieces") << QByteArrayList{"#MV", "", "ER", "\r\n"} << 100 << QByteArray("#MVER\r\n") << true;
    QTest::newRow("stops at the chunk with the CR")
        << QByteArrayList{"ab\rc", "d\n", "late"} << 100 << QByteArray("ab\rc") << true;
    QTest::newRow("no CR yet") << QByteArrayList{"  21Y05W001 ", "\n"} << 100 << QByteArray("  21Y05W001 \n") << false;
    QTest::newRow("limit reached without CR")
        << QByteArrayList{"0123456789", "abc"} << 8 << QByteArray("01234567") << true;
    // The ten digits fill the limit of 10, so the CR in eleventh place is dropped and the line is
    // complete only because it is full.
    QTest::newRow("CR past the limit is not seen")
        << QByteArrayList{"0123456789\r"} << 10 << QByteArray("0123456789") << true;
}

void TestBridgeProbe::lineCollector() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(int, limit);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, complete);
    LineCollector line(limit);
    // feed returns true once the line is complete. Stopping there, as a reader would, is what
    // keeps the later chunks out of the expected bytes.
    for (const QByteArray& chunk : std::as_const(chunks)) {
        if (line.feed(chunk))
            break;
    }
    QCOMPARE(line.bytes(), bytes);
    QCOMPARE(line.isComplete(), complete);
    // An empty collector made without a limit must have room for exactly the default maximum.
    QCOMPARE(LineCollector().room(), kMaxReplyLineBytes);
}

// Complete needs printable ASCII closed by a CR, with at most a LF after it; white space around
// the text is trimmed. Silent means no bytes at all, and the remaining cases are Broken and give
// no text. An empty line is still an answer, so it is Complete and not Silent.
void TestBridgeProbe::answerRules_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<AnswerStatus>("status");
    QTest::addColumn<QString>("text");

    const QByteArray longest(kMaxAnswerChars, 'A');
    QTest::newRow("line with CR LF") << QByteArray("#MVER:LUMA-DRIVER:x:2.1.0\r\n") << AnswerStatus::Complete
                                     << "#MVER:LUMA-DRIVER:x:2.1.0";
    QTest::newRow("white space around it") << QByteArray(" \t21Y05W001 \r") << AnswerStatus::Complete << "21Y05W001";
    QTest::newRow("empty line") << QByteArray("\r\n") << AnswerStatus::Complete << "";
    QTest::newRow("nothing") << QByteArray() << AnswerStatus::Silent << "";
    QTest::newRow("longest line") << longest + "\r" << AnswerStatus::Complete << QString::fromLatin1(longest);
    // One character over the limit rejects the whole line; it is not shortened to fit.
    QTest::newRow("one character too long") << longest + "A\r" << AnswerStatus::Broken << "";
    QTest::newRow("no CR: the peer stopped mid-line")
        << QByteArray("#MVER:LUMA-DRIVER:x:2.1") << AnswerStatus::Broken << "";
    QTest::newRow("bytes after the CR in the same piece") << QByteArray("one\r\ntwo\r\n") << AnswerStatus::Broken << "";
    QTest::newRow("control character") << QByteArray("#MVER:LUMA-DRIVER:x:2.1\x01\r") << AnswerStatus::Broken << "";
    QTest::newRow("tab inside") << QByteArray("#MVER:LUMA\tDRIVER:x:2.1\r") << AnswerStatus::Broken << "";
    QTest::newRow("not ASCII") << QByteArray("21Y05W\xc2\xb5\r") << AnswerStatus::Broken << "";
    // The literal is split because an octal escape takes up to three digits and would swallow the
    // two zeros that follow. The length of 11 (6 + 1 + 3 + 1) is passed because the array would
    // otherwise end at the NUL.
    QTest::newRow("NUL inside") << QByteArray("21Y05W\0"
                                              "001\r",
                                              11)
                                << AnswerStatus::Broken << "";
}

void TestBridgeProbe::answerRules() {
    QFETCH(QByteArray, bytes);
    QFETCH(AnswerStatus, status);
    QFETCH(QString, text);
    const AnswerLine line = judgeAnswer(bytes);
    QCOMPARE(line.status, status);
    QCOMPARE(line.text, text);

    // A broken answer never identifies anything, whichever of the two it is.
    const Device_t unidentified = bridgeRecord(QStringLiteral("10.0.0.7"), QStringLiteral("00:20:4a:00:00:07"));
    const AnswerLine luma = judgeAnswer("#MVER:LUMA-DRIVER:x:2.1.0\r");
    Device_t record = unidentified;
    // The line under test takes the place of the serial answer after a good luma version. A silent
    // or complete one still changes the record, since the version alone identifies the driver; a
    // broken one must leave it as it was.
    applyBridgeIdentification(record, luma, line);
    QCOMPARE(record == unidentified, status == AnswerStatus::Broken);
}

// Being identified takes little: the upper-case tag, even with a suffix. Being luma takes exactly
// four fields between colons, with tag and model matching in full, and only then is the fourth
// field used as the firmware version. A line ending in two colons after the model has four fields,
// the last two empty, so it is luma with an empty version.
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

// waitMs limits each pause between pieces, deadlineMs the whole read. Silent means that nothing
// had arrived when the read ended, Broken that something had but did not form a proper line.
void TestBridgeProbe::readReplyLine_data() {
    QTest::addColumn<Chunks>("chunks");
    QTest::addColumn<QByteArray>("trickle");
    QTest::addColumn<int>("waitMs");
    QTest::addColumn<int>("deadlineMs");
    QTest::addColumn<AnswerStatus>("status");
    QTest::addColumn<QString>("text");

    const QString luma = QStringLiteral("#MVER:LUMA-DRIVER:x:2.1.0");
    // Waits long enough for a loaded machine where the row is not about the wait: a CR ends it at once.
    QTest::newRow("answer with CR") << Chunks{{0, "#MVER:LUMA-DRIVER:x:2.1.0\r\n"}} << QByteArray() << 2000 << 5000
                                    << AnswerStatus::Complete << luma;
    QTest::newRow("answer in pieces") << Chunks{{0, "#MVER:"}, {40, "LUMA-DRIVER:x"}, {80, ":2.1.0\r\n"}}
                                      << QByteArray() << 2000 << 5000 << AnswerStatus::Complete << luma;
    // Nothing marks the end here, so the read gives up after 1000 ms without new bytes, well
    // before the deadline of 5000 ms.
    QTest::newRow("answer without CR") << Chunks{{0, "21Y05W001"}} << QByteArray() << 1000 << 5000
                                       << AnswerStatus::Broken << "";
    QTest::newRow("silent peer") << Chunks{} << QByteArray() << 200 << 5000 << AnswerStatus::Silent << "";
    QTest::newRow("flood without CR stops at the byte limit")
        << Chunks{{0, QByteArray(1 << 20, 'A')}} << QByteArray() << 200 << 5000 << AnswerStatus::Broken << "";
    // Each piece comes well within the wait, so only the deadline ends it.
    QTest::newRow("trickling peer stops at the deadline")
        << Chunks{{0, "#MVER:LUMA-DRIVER:x:2.1.0"}} << QByteArray("0") << 200 << 600 << AnswerStatus::Broken << "";
    // The wait of 1000 ms alone would have let in the answer sent at 300 ms; the deadline must
    // shorten it to 100 ms.
    QTest::newRow("deadline passed before the answer")
        << Chunks{{300, "#MVER:LUMA-DRIVER:x:2.1.0\r"}} << QByteArray() << 1000 << 100 << AnswerStatus::Silent << "";
    // A wait of 0 still takes what has already arrived.
    QTest::newRow("no wait, answer already there")
        << Chunks{{0, "#MVER:LUMA-DRIVER:x:2.1.0\r\n"}} << QByteArray() << 0 << 5000 << AnswerStatus::Complete << luma;
    QTest::newRow("no wait, silent peer") << Chunks{} << QByteArray() << 0 << 5000 << AnswerStatus::Silent << "";
}

void TestBridgeProbe::readReplyLine() {
    QFETCH(Chunks, chunks);
    QFETCH(QByteArray, trickle);
    QFETCH(int, waitMs);
    QFETCH(int, deadlineMs);
    QFETCH(AnswerStatus, status);
    QFETCH(QString, text);

    BridgeRack rack;
    FakeBridge* peer = rack.add();
    peer->onConnect = chunks;
    peer->trickle = trickle;
    // A tenth of the 200 ms wait in the trickling row, so a slow machine does not easily turn the
    // gap between two bytes into a time-out.
    peer->trickleMs = 20;
    const quint16 port = rack.start(peer, QStringLiteral("127.0.0.1"));
    QVERIFY(port);

    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(5000));
    // With a wait of 0 the result would otherwise depend on whether the bytes had already crossed
    // the loopback. The silent row is left out because poll would run its full 5 s and return 0.
    if (waitMs == 0 && !chunks.isEmpty()) {
        // Let the answer reach the socket without reading it.
        pollfd fd{int(socket.socketDescriptor()), POLLIN, 0};
        QCOMPARE(::poll(&fd, 1, 5000), 1);
    }
    QElapsedTimer elapsed;
    elapsed.start();
    // The deadline starts counting here, so the time spent on connecting and on the poll above
    // does not use it up.
    const AnswerLine answer = Client::readReplyLine(socket, waitMs, QDeadlineTimer(deadlineMs));
    // A bound with slack for a loaded machine, not a speed figure.
    QVERIFY2(elapsed.elapsed() < deadlineMs + 2000, qPrintable(QString::number(elapsed.elapsed())));
    QCOMPARE(answer.status, status);
    QCOMPARE(answer.text, text);
}

// There are three kinds of result: 4200 with the serial answer as both ID and SN for a luma
// driver, 4100 with the xPort texts for another version line, and 4100 with empty texts when
// nothing usable came back. The commands column shows how far the probe got.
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
    // A missing serial answer is tolerated and only leaves ID and SN empty, unlike the broken
    // serial answers further down.
    QTest::newRow("luma driver, no serial answer")
        << true << QByteArray("#MVER:LUMA-DRIVER:x:2.1.0\r") << QByteArray()
        << QStringList{"4200", "", "LUMA-DRIVER", "Bipolar Power Supply", "", "2.1.0"} << both;
    // The fake has a serial answer ready, but the probe must not ask for it once the version line
    // turns out not to be a luma driver.
    QTest::newRow("three fields") << true << QByteArray("#MVER:OTHER:2.1.0\r\n") << QByteArray("x\r\n")
                                  << QStringList{"4100", "", "xPort", "xPort Device", "", ""} << version;
    QTest::newRow("other model") << true << QByteArray("#MVER:OTHER:x:2.1.0\r\n") << QByteArray("x\r\n")
                                 << QStringList{"4100", "", "xPort", "xPort Device", "", ""} << version;
    QTest::newRow("lower-case tag") << true << QByteArray("#mver:LUMA-DRIVER:x:2.1.0\r\n") << QByteArray("x\r\n")
                                    << QStringList{"4100", "", "", "", "", ""} << version;
    QTest::newRow("silent instrument") << true << QByteArray() << QByteArray()
                                       << QStringList{"4100", "", "", "", "", ""} << version;
    // Answers that break the line rules leave the bridge unidentified, whatever they began with.
    QTest::newRow("version answer too long")
        << true << "#MVER:LUMA-DRIVER:x:" + QByteArray(300, '1') + "\r" << QByteArray("21Y05W001\r")
        << QStringList{"4100", "", "", "", "", ""} << version;
    QTest::newRow("junk after the version line")
        << true << QByteArray("#MVER:LUMA-DRIVER:x:2.1.0\r\x01\x02") << QByteArray("21Y05W001\r")
        << QStringList{"4100", "", "", "", "", ""} << version;
    // The version line was good, yet a broken serial answer discards it as well: the record falls
    // back from 4200 to 4100 with empty texts, although both commands went out.
    QTest::newRow("serial answer without CR")
        << true << QByteArray("#MVER:LUMA-DRIVER:x:2.1.0\r") << QByteArray("21Y05W001")
        << QStringList{"4100", "", "", "", "", ""} << both;
    QTest::newRow("serial answer with a control character")
        << true << QByteArray("#MVER:LUMA-DRIVER:x:2.1.0\r") << QByteArray("21Y\x1b[2J05W001\r")
        << QStringList{"4100", "", "", "", "", ""} << both;
}

void TestBridgeProbe::probe() {
    QFETCH(bool, reachable);
    QFETCH(QByteArray, versionAnswer);
    QFETCH(QByteArray, serialAnswer);
    QFETCH(QStringList, expected);
    QFETCH(QByteArrayList, commands);

    ProbedBridge fake({2000, 500, 300});
    fake.bridge->versionAnswer = versionAnswer;
    fake.bridge->serialAnswer = serialAnswer;
    // For the refused row the fake is never started, and the client is sent to a port that was
    // just given up.
    if (reachable)
        QVERIFY(fake.start());
    else
        fake.client.bridgeProbePort = closedPort();

    fake.client.probeBridgeDevice(QStringLiteral("127.0.0.1"), QStringLiteral("00:20:4a:ab:cd:ef"));
    const QList<Device_t> devices = fake.client.devices();
    QCOMPARE(devices.size(), 1);
    const Device_t& d = devices.first();
    QCOMPARE((QStringList{d.code, d.moduleId, d.group, d.description, d.serialNumber, d.firmwareVersion}), expected);
    // The MAC went in as lower case and must come out as upper case.
    QCOMPARE(d.mac, QStringLiteral("00:20:4A:AB:CD:EF"));
    QCOMPARE(d.ip, QStringLiteral("127.0.0.1"));
    // Neither command asks for network settings, so these are fixed values of a bridge record; the
    // gateway does not even lie in the network of 127.0.0.1.
    QCOMPARE(d.netmask, QStringLiteral("255.255.255.0"));
    QCOMPARE(d.gateway, QStringLiteral("192.168.0.1"));
    QCOMPARE(d.dhcp, QStringLiteral("NA"));
    QVERIFY(d.brand.isEmpty());
    QVERIFY(d.extraInfo.isEmpty());
    // Retried for a while, because the fake takes note of commands on its own side of the
    // connection and may lag behind the probe's return.
    if (reachable)
        QTRY_COMPARE(fake.bridge->commands(), commands);
}

void TestBridgeProbe::probeEndsWithinItsBudget() {
    // A valid-looking head, then a byte every 50 ms: never a CR, never a pause as long as the read wait.
    ProbedBridge fake({1000, 200, 300});
    fake.bridge->onConnect = {{0, "#MVER:LUMA-DRIVER:x:2.1.0"}};
    fake.bridge->trickle = "7";
    fake.bridge->trickleMs = 50;
    QVERIFY(fake.start());

    QElapsedTimer elapsed;
    elapsed.start();
    Client& client = fake.client;
    client.probeBridgeDevice(QStringLiteral("127.0.0.1"), QStringLiteral("00:20:4A:00:00:09"));
    // With these waits the budget is 1000 + 2 * (200 + 300) = 2000 ms: one connection, then a
    // write and a read for each of the two commands.
    const qint64 budget =
        probeBudgetMs(client.options.waitConnectedMs, client.options.waitWrittenMs, client.options.waitReadMs);
    QCOMPARE(budget, 2000);
    // The budget with slack for a loaded machine.
    QVERIFY2(elapsed.elapsed() < budget + 1500, qPrintable(QString::number(elapsed.elapsed())));
    const QList<Device_t> devices = client.devices();
    QCOMPARE(devices.size(), 1);
    // The head reads like a full luma version, but without a CR it counts for nothing, so the
    // record equals one that was never identified.
    QCOMPARE(devices.first(), bridgeRecord(QStringLiteral("127.0.0.1"), QStringLiteral("00:20:4A:00:00:09")));
}

// The first record of each address is probed, in list order, until maxProbes is reached. The rest
// goes to unprobed, also in list order, so no bridge is lost: with a limit of 2, E joins B and D
// there.
void TestBridgeProbe::probePlan_data() {
    QTest::addColumn<QStringList>("bridges"); // "ip mac"
    QTest::addColumn<int>("maxProbes");
    QTest::addColumn<QStringList>("probed");
    QTest::addColumn<QStringList>("unprobed");

    // The letters stand in for MACs; the plan has to group by address alone.
    const QStringList bridges{"10.0.0.1 A", "10.0.0.1 B", "10.0.0.2 C", "10.0.0.1 D", "10.0.0.3 E"};
    QTest::newRow("one per address") << bridges << 1024 << QStringList{"A", "C", "E"} << QStringList{"B", "D"};
    QTest::newRow("at most the limit") << bridges << 2 << QStringList{"A", "C"} << QStringList{"B", "D", "E"};
    QTest::newRow("none") << QStringList{} << 1024 << QStringList{} << QStringList{};
}

void TestBridgeProbe::probePlan() {
    QFETCH(QStringList, bridges);
    QFETCH(int, maxProbes);
    QFETCH(QStringList, probed);
    QFETCH(QStringList, unprobed);
    QList<Device_t> records;
    for (const QString& bridge : std::as_const(bridges)) {
        Device_t record;
        record.ip = bridge.section(QLatin1Char(' '), 0, 0);
        record.mac = bridge.section(QLatin1Char(' '), 1, 1);
        records.append(record);
    }
    const BridgeProbePlan plan = planBridgeProbes(records, maxProbes);
    // Reduces a list to its MACs, which are unique in these rows while the addresses are not.
    auto macs = [](const QList<Device_t>& list) {
        QStringList result;
        for (const Device_t& d : list)
            result.append(d.mac);
        return result;
    };
    QCOMPARE(macs(plan.probed), probed);
    QCOMPARE(macs(plan.unprobed), unprobed);
}

void TestBridgeProbe::oneProbePerAddress() {
    // One address that claims five MACs is asked once; the other four MACs are listed unidentified.
    ProbedBridge fake({2000, 500, 500});
    fake.bridge->versionAnswer = "#MVER:OTHER:1.0\r\n";
    QVERIFY(fake.start());
    QList<Device_t> records;
    for (int i = 1; i <= 5; ++i) {
        Device_t record;
        record.ip = QStringLiteral("127.0.0.1");
        record.mac = QStringLiteral("00:20:4A:00:00:0%1").arg(i);
        records.append(record);
    }

    fake.client.processLumaDevices(records);

    // Exactly one command for five records: the others must not have been asked, and a three-field
    // version line calls for no second command.
    QCOMPARE(fake.bridge->commands(), QList<QByteArray>{"MVER\r\n"});
    const QList<Device_t> devices = fake.client.devices();
    QCOMPARE(devices.size(), 5);
    int identified = 0;
    for (const Device_t& d : devices) {
        // The list is searched without relying on its order; only the first MAC given for the
        // address may carry the result of the probe.
        if (d.group == QStringLiteral("xPort")) {
            ++identified;
            QCOMPARE(d.mac, QStringLiteral("00:20:4A:00:00:01"));
        } else {
            QCOMPARE(d, bridgeRecord(d.ip, d.mac));
        }
    }
    // Without this count the test would also pass if none of the five had been identified.
    QCOMPARE(identified, 1);
}

void TestBridgeProbe::probesShareThePool() {
    constexpr int bridgeCount = 12;
    // Declared before the rack so that the counters are destroyed after the fake bridges that hold
    // pointers to them.
    std::atomic<int> busy{0};
    std::atomic<int> mostBusy{0};
    BridgeRack rack;
    Client client;
    QList<Device_t> records;
    // The first start is given 0 and returns the port the system chose; the following ones ask for
    // that same port, since the client has one probe port for all bridges.
    quint16 port = 0;
    for (int i = 1; i <= bridgeCount; ++i) {
        FakeBridge* bridge = rack.add();
        bridge->versionAnswer = "#MVER:OTHER:1.0\r\n";
        // Keeps each probe busy long enough for the others to overlap with it; instant answers
        // might never show ten at a time.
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
    // Fewer threads than the 12 bridges, so two probes have to wait for a free one.
    client.options.threadCount = 10;
    client.options.waitConnectedMs = 2000;
    client.options.waitWrittenMs = 1000;
    // Must stay well above the 300 ms answer delay, or the bridges would be listed as
    // unidentified.
    client.options.waitReadMs = 2000;

    client.processLumaDevices(records);

    const QList<Device_t> devices = client.devices();
    QCOMPARE(devices.size(), bridgeCount);
    // Twelve records with twelve different MACs show that parallel probes neither lose a record
    // nor enter one twice.
    QSet<QString> macs;
    for (const Device_t& d : devices) {
        QCOMPARE(d.group, QStringLiteral("xPort"));
        macs.insert(d.mac);
    }
    QCOMPARE(macs.size(), bridgeCount);
    // Exactly 10 checks both sides: fewer would mean that the probes do not use the whole pool,
    // more that they run outside it.
    QCOMPARE(mostBusy.load(), 10);
    QCOMPARE(QThreadPool::globalInstance()->maxThreadCount(), 10);
}

void TestBridgeProbe::negativeWaitsDoNotBlock() {
    // Read from a hand-edited configuration: -1 must not become "no time-out" in the socket calls.
    ProbedBridge fake({2000, -1, -1});
    // No answers are set on this fake, so a read without a time-out would hang the test here.
    QVERIFY(fake.start());
    Client& client = fake.client;
    client.probeBridgeDevice(QStringLiteral("127.0.0.1"), QStringLiteral("00:20:4A:00:00:01"));
    // Made negative only now, so that the first probe could connect and reach the write and read
    // waits.
    client.options.waitConnectedMs = -1;
    client.probeBridgeDevice(QStringLiteral("127.0.0.1"), QStringLiteral("00:20:4A:00:00:02"));
    // Returning at all is the main point; beyond that, both probes must have left a record.
    QCOMPARE(client.devices().size(), 2);
    QCOMPARE(client.devices().first().code, QStringLiteral("4100"));
}

// Sockets and timers need an application object, but no display.
QTEST_GUILESS_MAIN(TestBridgeProbe)
#include "tst_bridgeprobe.moc"

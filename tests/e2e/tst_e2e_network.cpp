// The private network and the simulator on their own, with plain sockets: what the scan engine relies on.
#include "discovery/discoveryprotocol.h"
#include "testsupport/netnscheck.h"
#include "testsupport/testnetwork.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTcpSocket>
#include <QTest>
#include <QUdpSocket>

namespace {

// Sends discovery and bridge messages from plain Qt sockets and checks which simulated devices
// answer, from which address and to which socket. The UDP cases send, gather datagrams for a fixed
// window and compare the senders or bytes with the lab's known addresses; the last case talks to a
// bridge over TCP instead. The cases share no sockets or state. The namespace check runs first,
// and its failure keeps the cases from running, so no packet leaves for a real network.
constexpr int kWaitMs = 1000;
const QHostAddress kHost(testnet::kHostAddress);

// Every datagram that arrives within kWaitMs.
QList<QNetworkDatagram> collect(QUdpSocket& socket) {
    // All waits share one window: each gets what is left of kWaitMs, so a late datagram does not
    // extend it. Collecting continues after the first answer, which lets the callers notice
    // surplus ones.
    QList<QNetworkDatagram> datagrams;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kWaitMs) {
        // Datagrams queued before the call are taken without waiting; a socket may have received
        // them while another was being collected.
        if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(int(kWaitMs - timer.elapsed())))
            break;
        while (socket.hasPendingDatagrams())
            datagrams.append(socket.receiveDatagram());
    }
    return datagrams;
}

QStringList senders(const QList<QNetworkDatagram>& datagrams, const QByteArray& prefix) {
    QStringList result;
    for (const QNetworkDatagram& datagram : datagrams) {
        if (datagram.data().startsWith(prefix))
            result.append(QHostAddress(datagram.senderAddress().toIPv4Address()).toString());
    }
    result.sort();
    return result;
}

} // namespace

class TestE2eNetwork : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void broadcastStaysOnItsLink_data();
    void broadcastStaysOnItsLink();
    void broadcastListenerGetsNoUnicast();
    void unicastReachesRoutedSubnet();
    void bridgeQueryToDirectedBroadcast();
    void bridgeTunnelIdentifies();
};

void TestE2eNetwork::initTestCase() {
    QString why;
    if (!inPrivateNetworkNamespace(&why))
        QFAIL(qPrintable(QStringLiteral("refusing to send: ") + why));
}

void TestE2eNetwork::broadcastStaysOnItsLink_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<QStringList>("answering");
    QTest::newRow("main link") << testnet::kHostAddress << QStringList{"10.77.0.20"};
    QTest::newRow("second link") << testnet::kSecondHostAddress << QStringList{"10.79.0.20"};
}

void TestE2eNetwork::broadcastStaysOnItsLink() {
    QFETCH(QString, from);
    QFETCH(QStringList, answering);

    QUdpSocket listener;
    // Bound before the request goes out so that no early answer is missed. ShareAddress lets
    // listener and sender hold the same port at once.
    QVERIFY(listener.bind(QHostAddress::Broadcast, discovery::kDiscoveryPort, QUdpSocket::ShareAddress));
    QUdpSocket sender;
    QVERIFY(sender.bind(QHostAddress(from), discovery::kDiscoveryPort, QUdpSocket::ShareAddress));
    // writeDatagram returns the number of bytes sent, so this also pins the request's length at
    // 12.
    QCOMPARE(sender.writeDatagram(discovery::discoveryRequest(), QHostAddress::Broadcast, discovery::kDiscoveryPort),
             qint64(12));

    const QList<QNetworkDatagram> datagrams = collect(listener);
    // The answers come to 255.255.255.255 only from the link the request left on; the routed subnet never hears
    // a broadcast. The request itself loops back to the listener.
    QCOMPARE(senders(datagrams, discovery::kBinaryReplyPrefix), answering);
    QCOMPARE(senders(datagrams, discovery::kDiscoveryRequest), QStringList{from});
}

void TestE2eNetwork::broadcastListenerGetsNoUnicast() {
    QUdpSocket listener;
    QVERIFY(listener.bind(QHostAddress::Broadcast, discovery::kDiscoveryPort, QUdpSocket::ShareAddress));
    QUdpSocket sender;
    // The sender is not bound explicitly: its first write gives it a port, and the device's answer
    // comes back to that port.
    QVERIFY(sender.writeDatagram("unicast", kHost, discovery::kDiscoveryPort) > 0);
    QVERIFY(sender.writeDatagram(discovery::discoveryRequest(), QHostAddress(QStringLiteral("10.77.0.20")),
                                 discovery::kDiscoveryPort) > 0);
    // Neither the datagram to our own address nor the device's answer to the sender reach a socket bound to
    // 255.255.255.255: the range scan needs a socket of its own.
    QVERIFY(collect(listener).isEmpty());
    QCOMPARE(senders(collect(sender), discovery::kBinaryReplyPrefix), QStringList{"10.77.0.20"});
}

void TestE2eNetwork::unicastReachesRoutedSubnet() {
    QUdpSocket socket;
    QVERIFY(socket.writeDatagram(discovery::discoveryRequest(), QHostAddress(QStringLiteral("10.78.0.20")),
                                 discovery::kDiscoveryPort) > 0);
    const QList<QNetworkDatagram> datagrams = collect(socket);
    QCOMPARE(senders(datagrams, discovery::kBinaryReplyPrefix), QStringList{"10.78.0.20"});
    // The comparison above leaves the test on a mismatch, so first() is not reached with an empty
    // list.
    QCOMPARE(datagrams.first().senderPort(), int(discovery::kDiscoveryPort));
}

void TestE2eNetwork::bridgeQueryToDirectedBroadcast() {
    QUdpSocket socket;
    // Bound to the host's own address, the socket receives the bridge's answer but not its own
    // broadcast query, which is why exactly one datagram is expected.
    QVERIFY(socket.bind(kHost, discovery::kBridgePort, QUdpSocket::ShareAddress));
    QVERIFY(socket.writeDatagram(discovery::bridgeQuery(), QHostAddress(QStringLiteral("10.77.0.255")),
                                 discovery::kBridgePort) > 0);
    const QList<QNetworkDatagram> datagrams = collect(socket);
    QCOMPARE(datagrams.size(), 1);
    QCOMPARE(datagrams.first().senderAddress().toString(), QStringLiteral("10.77.0.30"));
    QCOMPARE(datagrams.first().data().size(), discovery::kBridgeReplyMinSize);
    QCOMPARE(datagrams.first().data().mid(discovery::kBridgeReplyMacOffset, 6), QByteArray::fromHex("00204A000030"));
}

void TestE2eNetwork::bridgeTunnelIdentifies() {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QStringLiteral("10.77.0.30")), discovery::kBridgeTcpPort);
    QVERIFY(socket.waitForConnected(kWaitMs));
    socket.write(discovery::kVersionCommand);
    QByteArray answer;
    // TCP may deliver the answer in pieces, so reading goes on until the carriage return, or until
    // kWaitMs passes without new data.
    while (!answer.contains('\r') && socket.waitForReadyRead(kWaitMs))
        answer += socket.readAll();
    QCOMPARE(answer, QByteArray("#MVER:LUMA-DRIVER:x:2.1.0\r"));
    socket.write(discovery::kSerialCommand);
    answer.clear();
    while (!answer.contains('\r') && socket.waitForReadyRead(kWaitMs))
        answer += socket.readAll();
    QCOMPARE(answer, QByteArray("LD030\r"));
}

QTEST_GUILESS_MAIN(TestE2eNetwork)
#include "tst_e2e_network.moc"

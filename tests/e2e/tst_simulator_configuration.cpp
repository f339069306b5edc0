// What the simulated instruments make of the configuration messages, and the capture's packet and line formats;
// no network involved.
#include "core/addresses.h"
#include "netconfig/changenetworkconfiguration.h"
#include "simulator/capturelog.h"
#include "simulator/configurationdecoder.h"
#include "simulator/labmodel.h"

#include <QJsonObject>
#include <QTest>

using namespace labsim;

namespace {

const QByteArray kPrefixHex = QByteArrayLiteral("4d495241766f78205365743a"); // "MIRAvox Set:"
// Decodes to 14 bytes: 00 00 00 FC, the ASCII text IP-SETUP and two zero bytes. Two MAC bytes and
// four address bytes follow it, so a bridge address message is 20 bytes long.
const QByteArray kBridgeHeaderHex = QByteArrayLiteral("000000fc49502d53455455500000");

// 00:1A:2B:3C:4D:5E, port 10001, 192.168.0.20, 255.255.255.0, gateway 192.168.0.1, then the DHCP field.
QByteArray settingsMessage(const char* dhcpHex, const char* ipHex = "c0a80014", const char* maskHex = "ffffff00",
                           const char* gatewayHex = "c0a80001") {
    // The decoded length is 12 + 6 + 2 + 4 + 4 + 4 + 4 = 36 bytes. Port and addresses have their
    // most significant byte first: 2711 is 10001 and c0a80014 is 192.168.0.20. An override must
    // keep its eight hex digits, or the fields after it shift.
    return QByteArray::fromHex(kPrefixHex + "001a2b3c4d5e" + "2711" + ipHex + maskHex + gatewayHex + dhcpHex);
}

// Builds a JSON entry and lets parseLabDevice turn it into the device, so the tests work on what
// the parser yields. Address and gateway differ from those in settingsMessage, which lets a test
// tell a changed setting from a kept one.
LabDevice labDevice(const char* mac, bool behindBridge) {
    QJsonObject entry{{QStringLiteral("code"), behindBridge ? QStringLiteral("4200") : QStringLiteral("1100")},
                      {QStringLiteral("mac"), QLatin1String(mac)},
                      {QStringLiteral("ip"), QStringLiteral("10.77.0.9")},
                      {QStringLiteral("gateway"), QStringLiteral("10.77.0.254")},
                      {QStringLiteral("serial"), QStringLiteral("21Y05W009")},
                      {QStringLiteral("firmware"), QStringLiteral("1.0.0")},
                      {QStringLiteral("behindBridge"), behindBridge}};
    QString error;
    const auto parsed = parseLabDevice(entry, &error);
    // A rejected entry is a mistake in this helper or its arguments, not a test result, so qFatal
    // ends the program before the empty value is dereferenced.
    if (!parsed)
        qFatal("lab entry rejected: %s", qPrintable(error));
    return *parsed;
}

// A 20-byte IPv4 header without options, then UDP from 10.77.0.1:30719 to 255.255.255.255:30718.
QByteArray udpPacket(const QByteArray& payload, const char* flagsAndOffsetHex = "4000",
                     const char* protocolHex = "11") {
    // 20 bytes of IP header and 8 of UDP header come before the payload. 12 payload bytes give 40,
    // written 0028 in the IP length field, and 20, written 0014, in the UDP one.
    const int total = 20 + 8 + int(payload.size());
    // Padding to four digits makes each length fill its two bytes. The header checksum stays zero
    // and the packet is still expected to be read, so parseIpv4Udp must not insist on a matching
    // one.
    QByteArray packet =
        QByteArray::fromHex(QByteArray("4500") + QByteArray::number(total, 16).rightJustified(4, '0') + "1234" +
                            flagsAndOffsetHex + "40" + protocolHex + "0000" + "0a4d0001" + "ffffffff");
    packet += QByteArray::fromHex(QByteArray("77ff77fe") +
                                  QByteArray::number(8 + payload.size(), 16).rightJustified(4, '0') + "0000");
    return packet + payload;
}

} // namespace

// Qt Test runs a slot once for each row that the _data slot of the same name adds. The tests go
// from decoding a message, to which device it applies to and what it changes, to the packet parser
// and the capture lines.
class TestSimulatorConfiguration : public QObject {
    Q_OBJECT

private slots:
    void configurationMessage_data();
    void configurationMessage();
    void senderMessagesDecode();
    void bridgeAddressMessage_data();
    void bridgeAddressMessage();
    void whoTakesWhat_data();
    void whoTakesWhat();
    void changedSettings();
    void packets_data();
    void packets();
    void captureLines_data();
    void captureLines();
};

void TestSimulatorConfiguration::configurationMessage_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("taken");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<bool>("dhcp");

    // Base for the length and prefix rows. Each of them departs from this accepted message in one
    // respect, so a refusal points to that respect alone.
    const QByteArray dhcpOff = settingsMessage("00000000");
    QTest::newRow("DHCP off") << dhcpOff << true << "192.168.0.20" << false;
    QTest::newRow("DHCP on") << settingsMessage("01000000") << true << "192.168.0.20" << true;
    // The flag is least significant byte first; read the other way round it would be 16777216.
    QTest::newRow("DHCP 1 big-endian") << settingsMessage("00000001") << false << "" << false;
    QTest::newRow("DHCP 2") << settingsMessage("02000000") << false << "" << false;
    QTest::newRow("mask 255.255.255.254")
        << settingsMessage("00000000", "c0a80014", "fffffffe") << true << "192.168.0.20" << false;
    // One byte less and one byte more than 36: the length has to match exactly, and a trailing
    // zero is not passed over as padding.
    QTest::newRow("35 bytes") << dhcpOff.left(35) << false << "" << false;
    QTest::newRow("37 bytes") << dhcpOff + '\0' << false << "" << false;
    // mid(12) drops the prefix and another one of 12 characters takes its place. The length is
    // still 36, so the text alone causes the refusal, and upper and lower case count.
    QTest::newRow("discovery prefix") << QByteArray("MIRAvox Dev:") + dhcpOff.mid(12) << false << "" << false;
    QTest::newRow("lower-case prefix") << QByteArray("MIRAvox set:") + dhcpOff.mid(12) << false << "" << false;
    QTest::newRow("address 0.0.0.0") << settingsMessage("00000000", "00000000") << false << "" << false;
    QTest::newRow("address 255.255.255.255") << settingsMessage("00000000", "ffffffff") << false << "" << false;
    QTest::newRow("loopback address") << settingsMessage("00000000", "7f000001") << false << "" << false;
    QTest::newRow("multicast address") << settingsMessage("00000000", "e0000001") << false << "" << false;
    QTest::newRow("mask 0.0.0.0") << settingsMessage("00000000", "c0a80014", "00000000") << false << "" << false;
    QTest::newRow("mask 255.255.255.255")
        << settingsMessage("00000000", "c0a80014", "ffffffff") << false << "" << false;
    QTest::newRow("gateway 0.0.0.0") << settingsMessage("00000000", "c0a80014", "ffffff00", "00000000") << false << ""
                                     << false;
}

void TestSimulatorConfiguration::configurationMessage() {
    QFETCH(QByteArray, message);
    QFETCH(bool, taken);
    QFETCH(QString, ip);
    QFETCH(bool, dhcp);

    const auto change = decodeConfigurationMessage(message);
    QCOMPARE(bool(change), taken);
    // A refused message leaves nothing to compare, and dereferencing the empty result would be
    // undefined. The ip and dhcp values of such rows are fillers.
    if (!taken)
        return;
    // MAC, port and gateway are the same in every accepted row, hence no columns for them. The
    // mask varies and is compared in senderMessagesDecode and changedSettings instead.
    QCOMPARE(change->mac, QByteArray::fromHex("001a2b3c4d5e"));
    QCOMPARE(change->port, quint16(10001));
    QCOMPARE(change->ip.toString(), ip);
    QCOMPARE(change->gateway.toString(), QStringLiteral("192.168.0.1"));
    QCOMPARE(change->dhcp, dhcp);
}

// Round trip from netconfig's builders to the simulator's decoders: if the two sides come to
// disagree on field order, byte order or length, this test fails.
void TestSimulatorConfiguration::senderMessagesDecode() {
    // The program's own messages come out as the values they were built from.
    const addresses::MacBytes mac{0x02, 0x00, 0x00, 0x00, 0x60, 0x20};
    const quint32 ip = QHostAddress(QStringLiteral("10.77.0.123")).toIPv4Address();
    const quint32 mask = QHostAddress(QStringLiteral("255.255.0.0")).toIPv4Address();
    const quint32 gateway = QHostAddress(QStringLiteral("10.77.0.200")).toIPv4Address();
    for (int dhcp : {0, 1}) {
        const auto change =
            decodeConfigurationMessage(netconfig::buildConfigurationMessage(mac, 10001, ip, mask, gateway, dhcp));
        QVERIFY(change);
        QCOMPARE(change->mac, QByteArray::fromHex("020000006020"));
        QCOMPARE(change->ip.toIPv4Address(), ip);
        QCOMPARE(change->netmask.toIPv4Address(), mask);
        QCOMPARE(change->gateway.toIPv4Address(), gateway);
        QCOMPARE(change->dhcp, dhcp == 1);
    }
    // Only the last two MAC bytes travel in this message: 02:00:00:00:60:20 comes back as 60 20.
    const auto bridge = decodeBridgeAddressMessage(netconfig::buildBridgeAddressMessage(mac, ip));
    QVERIFY(bridge);
    QCOMPARE(bridge->macTail, QByteArray::fromHex("6020"));
    QCOMPARE(bridge->ip.toIPv4Address(), ip);
}

void TestSimulatorConfiguration::bridgeAddressMessage_data() {
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<bool>("taken");

    const QByteArray message = QByteArray::fromHex(kBridgeHeaderHex + "4d5e" + "c0a80014");
    QTest::newRow("192.168.0.20 for ..:4D:5E") << message << true;
    QTest::newRow("19 bytes") << message.left(19) << false;
    QTest::newRow("21 bytes") << message + '\0' << false;
    // replace works in place, so the row alters a copy and leaves message intact for the others.
    // The length stays 20; only the header text differs.
    QTest::newRow("IP-SETUQ") << QByteArray(message).replace("IP-SETUP", "IP-SETUQ") << false;
    QTest::newRow("function byte FD") << QByteArray(message).replace(3, 1, "\xfd") << false;
    QTest::newRow("bridge query") << QByteArray::fromHex("000100f6") << false;
    QTest::newRow("address 0.0.0.0") << QByteArray::fromHex(kBridgeHeaderHex + "4d5e" + "00000000") << false;
}

void TestSimulatorConfiguration::bridgeAddressMessage() {
    QFETCH(QByteArray, message);
    QFETCH(bool, taken);
    const auto change = decodeBridgeAddressMessage(message);
    QCOMPARE(bool(change), taken);
    if (taken) {
        QCOMPARE(change->macTail, QByteArray::fromHex("4d5e"));
        QCOMPARE(change->ip.toString(), QStringLiteral("192.168.0.20"));
    }
}

// An instrument compares all six MAC bytes and heeds configuration messages only. A bridge
// compares the last two, all that its message carries, and heeds bridge messages only. The rows
// pair both kinds of device with both kinds of message.
void TestSimulatorConfiguration::whoTakesWhat_data() {
    QTest::addColumn<bool>("behindBridge");
    QTest::addColumn<QString>("deviceMac");
    QTest::addColumn<bool>("bridgeMessage");
    QTest::addColumn<QString>("messageMac");
    QTest::addColumn<bool>("taken");

    QTest::newRow("instrument, its MAC") << false << "00:1A:2B:3C:4D:5E" << false << "00:1A:2B:3C:4D:5E" << true;
    QTest::newRow("instrument, another MAC") << false << "00:1A:2B:3C:4D:5E" << false << "00:1A:2B:3C:4D:5F" << false;
    QTest::newRow("instrument, same last two bytes")
        << false << "00:1A:2B:3C:4D:5E" << false << "02:1A:2B:3C:4D:5E" << false;
    QTest::newRow("instrument, bridge message") << false << "00:1A:2B:3C:4D:5E" << true << "00:1A:2B:3C:4D:5E" << false;
    QTest::newRow("bridge, its last two bytes") << true << "00:20:4A:00:4D:5E" << true << "02:00:00:00:4D:5E" << true;
    QTest::newRow("bridge, other last two bytes")
        << true << "00:20:4A:00:4D:5E" << true << "00:20:4A:00:5E:4D" << false;
    // All six bytes match here, so it is the kind of message that makes the bridge ignore it.
    QTest::newRow("bridge, configuration message")
        << true << "00:20:4A:00:4D:5E" << false << "00:20:4A:00:4D:5E" << false;
}

void TestSimulatorConfiguration::whoTakesWhat() {
    QFETCH(bool, behindBridge);
    QFETCH(QString, deviceMac);
    QFETCH(bool, bridgeMessage);
    QFETCH(QString, messageMac);
    QFETCH(bool, taken);

    const LabDevice device = labDevice(qPrintable(deviceMac), behindBridge);
    const addresses::MacBytes mac = *addresses::readMacBytes(messageMac);
    const quint32 ip = QHostAddress(QStringLiteral("10.77.0.123")).toIPv4Address();
    if (bridgeMessage) {
        const auto change = decodeBridgeAddressMessage(netconfig::buildBridgeAddressMessage(mac, ip));
        // Decoding has to succeed in the rows with taken false as well: the refusal must come from
        // takesChange, which compares device and message, not from the decoder.
        QVERIFY(change);
        QCOMPARE(takesChange(device, *change), taken);
    } else {
        const auto change =
            decodeConfigurationMessage(netconfig::buildConfigurationMessage(mac, 10001, ip, 0xFFFF0000u, ip + 1, 1));
        QVERIFY(change);
        QCOMPARE(takesChange(device, *change), taken);
    }
}

void TestSimulatorConfiguration::changedSettings() {
    const auto change = decodeConfigurationMessage(settingsMessage("01000000"));
    const LabDevice instrument = withChange(labDevice("00:1A:2B:3C:4D:5E", false), *change);
    QCOMPARE(instrument.ip.toString(), QStringLiteral("192.168.0.20"));
    QCOMPARE(instrument.netmask.toString(), QStringLiteral("255.255.255.0"));
    QCOMPARE(instrument.gateway.toString(), QStringLiteral("192.168.0.1"));
    QVERIFY(instrument.dhcp);

    // A bridge takes its address only; the rest of its lab entry stays.
    const auto address = decodeBridgeAddressMessage(QByteArray::fromHex(kBridgeHeaderHex + "4d5e" + "0a4d0083"));
    const LabDevice bridge = withChange(labDevice("00:20:4A:00:4D:5E", true), *address);
    QCOMPARE(bridge.ip.toString(), QStringLiteral("10.77.0.131"));
    QCOMPARE(bridge.gateway.toString(), QStringLiteral("10.77.0.254"));
    QCOMPARE(bridge.serial, QStringLiteral("21Y05W009"));
}

void TestSimulatorConfiguration::packets_data() {
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("udp");
    QTest::addColumn<QByteArray>("payload");

    const QByteArray payload("MIRAvox Dev?");
    // 12 payload bytes, 40 in all; several rows damage a copy of this packet. Its flags field 4000
    // means "do not fragment" and must not be taken for the mark of a fragment.
    const QByteArray packet = udpPacket(payload);
    QTest::newRow("UDP") << packet << true << payload;
    QTest::newRow("empty UDP") << udpPacket({}) << true << QByteArray();
    // Ethernet may pad short frames: the lengths in the headers decide.
    QTest::newRow("padded") << packet + QByteArray(6, '\0') << true << payload;
    QTest::newRow("TCP") << udpPacket(payload, "4000", "06") << false << QByteArray();
    // 2000 sets the more-fragments bit at offset 0. In the next row 0010 is an offset of 16 units
    // of 8 bytes, so 128, with the bit clear. Both have to be checked, since either one alone
    // misses a case.
    QTest::newRow("first fragment") << udpPacket(payload, "2000") << false << QByteArray();
    QTest::newRow("later fragment") << udpPacket(payload, "0010") << false << QByteArray();
    QTest::newRow("cut short") << packet.left(packet.size() - 1) << false << QByteArray();
    QTest::newRow("IP header only") << packet.left(20) << false << QByteArray();
    QTest::newRow("IPv6") << QByteArray(packet).replace(0, 1, "\x65") << false << QByteArray();
    // The UDP length sits at 20 + 4 = 24. 00ff claims 255 bytes where only 20 follow the IP
    // header, and the parser must not read past the end.
    QTest::newRow("UDP length beyond the packet")
        << QByteArray(packet).replace(24, 2, QByteArray::fromHex("00ff")) << false << QByteArray();
    QTest::newRow("nothing") << QByteArray() << false << QByteArray();
}

void TestSimulatorConfiguration::packets() {
    QFETCH(QByteArray, packet);
    QFETCH(bool, udp);
    QFETCH(QByteArray, payload);
    const auto datagram = parseIpv4Udp(packet);
    QCOMPARE(bool(datagram), udp);
    if (!udp)
        return;
    QCOMPARE(datagram->source.toString(), QStringLiteral("10.77.0.1"));
    QCOMPARE(datagram->sourcePort, quint16(30719));
    QCOMPARE(datagram->destination.toString(), QStringLiteral("255.255.255.255"));
    QCOMPARE(datagram->destinationPort, quint16(30718));
    QCOMPARE(datagram->data, payload);
}

void TestSimulatorConfiguration::captureLines_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("readable");

    // The fields are seconds with nine decimals, a name such as up0, source, destination and the
    // payload in hex. An empty payload still keeps the space before it.
    QTest::newRow("datagram") << QByteArray("974.058495268 up0 10.77.0.1:30719 255.255.255.255:30719 4d495241\n")
                              << true;
    QTest::newRow("empty datagram") << QByteArray("0.000000001 up1 10.79.0.1:40000 10.79.0.254:30718 \n") << true;
    QTest::newRow("odd hex") << QByteArray("1.000000000 up0 10.77.0.1:1 10.77.0.2:30719 4d4\n") << false;
    QTest::newRow("no port") << QByteArray("1.000000000 up0 10.77.0.1 10.77.0.2:30719 4d\n") << false;
    QTest::newRow("port too big") << QByteArray("1.000000000 up0 10.77.0.1:65536 10.77.0.2:30719 4d\n") << false;
    QTest::newRow("short nanoseconds") << QByteArray("1.5 up0 10.77.0.1:1 10.77.0.2:30719 4d\n") << false;
    QTest::newRow("half a line") << QByteArray("974.058495268 up0") << false;
}

void TestSimulatorConfiguration::captureLines() {
    QFETCH(QByteArray, line);
    QFETCH(bool, readable);
    const auto captured = parseCaptureLine(line);
    QCOMPARE(bool(captured), readable);
    if (readable)
        QCOMPARE(captureLine(*captured), line); // and written back the same
}

// The guiless main provides a QCoreApplication without any GUI. The .moc include has to follow
// because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSimulatorConfiguration)
#include "tst_simulator_configuration.moc"

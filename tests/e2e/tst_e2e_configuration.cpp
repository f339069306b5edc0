// changeNetworkConfiguration in the private network: what reaches the lab, byte for byte and in order, and what the
// simulated instruments make of it at the next scan.
#include "core/addresses.h"
#include "discovery/replydecoder.h"
#include "netconfig/changenetworkconfiguration.h"
#include "testsupport/e2efixture.h"
#include "testsupport/labcapture.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QUdpSocket>

using namespace e2e;
using labsim::CapturedDatagram;

namespace {

using addresses::ipv4Value;
using netconfig::kBridgeAddressPort;
using netconfig::kCommandPort;
// Source and destination port of the broadcast settings message. The bridge address message also
// leaves from it but goes to kBridgeAddressPort, and the direct copy only has it as destination.
constexpr quint16 kSettingsPort = netconfig::kConfigurationPort;
// Together with kRetryMs this allows about ten sends: at 0, 300, 600 and so on up to 2700 ms.
constexpr int kAnswerWaitMs = 3000;
constexpr int kRetryMs = 300;

const QString kPowerSupplyMac = QStringLiteral("02:00:00:00:60:20");
const QString kBridgeMac = QStringLiteral("00:20:4A:00:60:30");
// Named by no lab device, and its last two bytes by no bridge: these messages change nothing.
const QString kStrangerMac = QStringLiteral("02:00:00:00:EE:01");

// Takes its entry by value, so it changes a copy and std::transform can write the result back over
// the original.
interfaces_t unselected(interfaces_t entry) {
    entry.selected = false;
    return entry;
}

// The order matters: directCopyThenEachInterface expects the datagrams of the first entry before
// those of the second. With selected false both entries are still in the list, so a caller can
// tell "nothing selected" from "no interfaces".
QList<interfaces_t> bothLinks(bool selected = true) {
    QList<interfaces_t> links{testnet::interfaceEntry(QStringLiteral("lab0"), testnet::kHostAddress),
                              testnet::interfaceEntry(QStringLiteral("lab1"), testnet::kSecondHostAddress)};
    if (!selected)
        std::transform(links.begin(), links.end(), links.begin(), unselected);
    return links;
}

QString describe(const QList<CapturedDatagram>& captured) {
    QString text;
    for (const CapturedDatagram& c : captured)
        text += QString::fromLatin1(labsim::captureLine(c));
    return text;
}

// The first answer from `address` to `request` sent there (again every kRetryMs, the address may still be on
// its way into the lab), within kAnswerWaitMs; empty when none came.
QByteArray answerFrom(const QHostAddress& address, quint16 port, const QByteArray& request) {
    // One socket serves all rounds. The first send gives it a local port that it keeps, so a late
    // answer to an earlier request is still received in a later round.
    QUdpSocket socket;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < kAnswerWaitMs) {
        // The result is not checked: a send that fails is treated like a lost datagram and
        // followed by another round.
        socket.writeDatagram(request, address, port);
        QElapsedTimer round;
        round.start();
        while (round.elapsed() < kRetryMs) {
            // Waits only for what is left of the round, so datagrams from other senders do not
            // prolong it: after one at 120 ms, 180 ms remain. A timeout leaves the inner loop and
            // the request is sent again.
            if (!socket.hasPendingDatagrams() && !socket.waitForReadyRead(int(kRetryMs - round.elapsed())))
                break;
            while (socket.hasPendingDatagrams()) {
                const QNetworkDatagram datagram = socket.receiveDatagram();
                // QHostAddress compares the protocol too, and a dual-stack socket may report an
                // IPv4 sender as an IPv6-mapped address. Going through the IPv4 value makes both
                // forms equal. Datagrams from other addresses are dropped.
                if (QHostAddress(datagram.senderAddress().toIPv4Address()) == address)
                    return datagram.data();
            }
        }
    }
    return {};
}

// The record of a device that answers a discovery request at `address`, as a range scan decodes it.
std::optional<Device_t> askDevice(const QHostAddress& address) {
    const QByteArray answer = answerFrom(address, kSettingsPort, discovery::discoveryRequest());
    // An answer classed as Other ends in nullopt, which the callers report as a device that does
    // not answer.
    switch (discovery::replyKind(answer)) {
    case discovery::ReplyKind::Binary:
        return discovery::decodeBinaryReply(answer);
    case discovery::ReplyKind::Json:
        return discovery::decodeJsonReply(discovery::jsonTextOfUnicastReply(answer));
    case discovery::ReplyKind::Other:
        break;
    }
    return std::nullopt;
}

} // namespace

// A macro because QVERIFY2 must return from the test itself, not from a helper. The list is
// declared outside the do block to stay visible to the test, so this expands to two statements and
// cannot be the body of an if without braces. It needs a member named capture in scope and uses up
// the datagrams it returns: a second use in a test sees only later ones.
#define TAKE_CAPTURE(captured)                                                                                         \
    QList<CapturedDatagram> captured;                                                                                  \
    do {                                                                                                               \
        QString why;                                                                                                   \
        auto taken = capture.takeNew(&why);                                                                            \
        QVERIFY2(taken, qPrintable(why));                                                                              \
        captured = *taken;                                                                                             \
    } while (false)

// Stops the calling test at the first field that differs. The arguments link and to must be string
// literals because QStringLiteral wraps them. The payload is compared as hex so that a mismatch
// can be read in the test output.
#define VERIFY_DATAGRAM(c, link, from, fromPort, to, toPort, bytes)                                                    \
    do {                                                                                                               \
        QCOMPARE((c).interfaceName, QStringLiteral(link));                                                             \
        QCOMPARE((c).datagram.source.toString(), QString(from));                                                       \
        QCOMPARE((c).datagram.sourcePort, quint16(fromPort));                                                          \
        QCOMPARE((c).datagram.destination.toString(), QStringLiteral(to));                                             \
        QCOMPARE((c).datagram.destinationPort, quint16(toPort));                                                       \
        QCOMPARE((c).datagram.data.toHex(), (bytes).toHex());                                                          \
    } while (false)

// The tests fall into two groups. The first sends for MACs outside the lab and compares the
// captured datagrams with the expected ones. The second addresses lab devices, records the
// expected outcome in lab, asks the device directly and then compares a whole scan with lab. The
// devices keep their new settings, so lab has to follow each accepted change or the later scans
// fail.
class TestE2eConfiguration : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    // What reaches the lab; nothing of it names a lab device.
    void directCopyThenEachInterface();
    void directCopyOnlyToUnicast_data();
    void directCopyOnlyToUnicast();
    void unusableInterfaceSkipped_data();
    void unusableInterfaceSkipped();
    void nothingSelectedNothingSent();
    void rows_data();
    void rows();
    // What the devices make of it.
    void otherMacsAndMalformedChangeNothing();
    void deviceTakesSettings_data();
    void deviceTakesSettings();
    void bridgeTakesAddress();

private:
    // Gives a reference into lab.devices, so what a test assigns to it becomes the expectation of
    // the following scans. A MAC that is not in the lab ends the program.
    labsim::LabDevice& device(const QString& mac);
    // Its checks return only from this helper, so a failure does not stop the caller. The tests
    // therefore call it as their last step.
    void verifyLabByScan();

    // Shared by all tests and not reset between them or between data rows.
    labsim::Lab lab; // as the devices are now
    // Opened once and read by takeNew, which hands over what has arrived since the call before.
    LabCapture capture;
};

void TestE2eConfiguration::initTestCase() {
    E2E_PREPARE(lab);
    QString why;
    QVERIFY2(capture.open(&why), qPrintable(why));
}

void TestE2eConfiguration::init() {
    // Each test sees only its own datagrams.
    QString why;
    // Runs before each data row as well, and throws away what the previous test and its scans left
    // in the capture.
    QVERIFY2(capture.takeNew(&why), qPrintable(why));
}

labsim::LabDevice& TestE2eConfiguration::device(const QString& mac) {
    for (labsim::LabDevice& labDevice : lab.devices) {
        if (labDevice.mac == mac)
            return labDevice;
    }
    // qFatal does not return, so no value is needed after it.
    qFatal("no lab device %s", qPrintable(mac));
}

void TestE2eConfiguration::verifyLabByScan() {
    Client client;
    configure(client);
    const QList<Device_t> result = scan(client, testnet::hostInterfaces());
    for (const labsim::LabDevice& labDevice : std::as_const(lab.devices))
        E2E_VERIFY_RECORD(result, labDevice);
    // The loop finds each device but would accept extra records, such as a moved device listed at
    // its old address as well. The count excludes them.
    QCOMPARE(result.size(), lab.devices.size());
}

void TestE2eConfiguration::directCopyThenEachInterface() {
    changeNetworkConfiguration change;
    QVERIFY(change.applyConfiguration(bothLinks(), kStrangerMac, kCommandPort, ipv4Value("10.77.0.201"),
                                      ipv4Value("255.255.255.0"), ipv4Value("10.77.0.254"), 1,
                                      QHostAddress(QStringLiteral("10.77.0.20"))));
    TAKE_CAPTURE(captured);
    // One direct copy, then a settings message and a bridge address message on each of the two
    // links: 1 + 2 * 2 = 5.
    QVERIFY2(captured.size() == 5, qPrintable(describe(captured)));

    // Written out instead of built with buildConfigurationMessage, so an error in the builder
    // shows here; the later tests rely on the builder. The parts are 12 fixed bytes, 6 of MAC, 2
    // of command port, 4 each of address, mask and gateway, and 4 that start with the DHCP flag,
    // 36 in all. Addresses have the high byte first: 0a4d00c9 is 10.77.0.201.
    const QByteArray configuration = QByteArray::fromHex("4d495241766f78205365743a"
                                                         "02000000ee01"
                                                         "2711"
                                                         "0a4d00c9"
                                                         "ffffff00"
                                                         "0a4d00fe"
                                                         "01000000");
    // 14 fixed bytes, the last two bytes of the MAC and the address, 20 in all. Mask, gateway and
    // DHCP are not part of it, and bridges whose MACs end in the same two bytes cannot be told
    // apart by it.
    const QByteArray bridgeAddress = QByteArray::fromHex("000000fc49502d53455455500000"
                                                         "ee01"
                                                         "0a4d00c9");
    // The direct copy leaves from a socket the system bound: the main link's address, a port of its choosing.
    const quint16 directPort = captured[0].datagram.sourcePort;
    // The check of captured[0] below compares this port with itself, so what is required of it has
    // to be tested here.
    QVERIFY2(directPort != kSettingsPort && directPort != kBridgeAddressPort && directPort != 0,
             qPrintable(describe(captured)));
    // The capture names the links up0 and up1, where the interface entries say lab0 and lab1.
    VERIFY_DATAGRAM(captured[0], "up0", testnet::kHostAddress, directPort, "10.77.0.20", kSettingsPort, configuration);
    VERIFY_DATAGRAM(captured[1], "up0", testnet::kHostAddress, kSettingsPort, "255.255.255.255", kSettingsPort,
                    configuration);
    VERIFY_DATAGRAM(captured[2], "up0", testnet::kHostAddress, kSettingsPort, "255.255.255.255", kBridgeAddressPort,
                    bridgeAddress);
    VERIFY_DATAGRAM(captured[3], "up1", testnet::kSecondHostAddress, kSettingsPort, "255.255.255.255", kSettingsPort,
                    configuration);
    VERIFY_DATAGRAM(captured[4], "up1", testnet::kSecondHostAddress, kSettingsPort, "255.255.255.255",
                    kBridgeAddressPort, bridgeAddress);
    // Equal time stamps are accepted; only a step backwards fails.
    for (int i = 1; i < captured.size(); ++i)
        QVERIFY(captured[i].monotonicNs >= captured[i - 1].monotonicNs);
}

void TestE2eConfiguration::directCopyOnlyToUnicast_data() {
    QTest::addColumn<QString>("reported");
    // What a faulty or hostile device may report as its own address.
    for (const char* address : {"255.255.255.255", "10.77.0.255", "10.79.0.255", "224.0.0.1", "0.0.0.0", "127.0.0.1"})
        QTest::newRow(address) << QString::fromLatin1(address);
}

void TestE2eConfiguration::directCopyOnlyToUnicast() {
    QFETCH(QString, reported);
    changeNetworkConfiguration change;
    // The call still succeeds: leaving out the direct copy is no failure as long as the broadcasts
    // go out.
    QVERIFY(change.applyConfiguration(bothLinks(), kStrangerMac, kCommandPort, ipv4Value("10.77.0.204"),
                                      ipv4Value("255.255.255.0"), ipv4Value("10.77.0.254"), 0, QHostAddress(reported)));
    TAKE_CAPTURE(captured);
    // The two broadcast copies of each link, nothing else.
    QVERIFY2(captured.size() == 4, qPrintable(describe(captured)));
    for (const CapturedDatagram& c : std::as_const(captured)) {
        QVERIFY2(c.datagram.destination == QHostAddress(QHostAddress::Broadcast) &&
                     c.datagram.sourcePort == kSettingsPort,
                 qPrintable(describe(captured)));
    }
}

void TestE2eConfiguration::unusableInterfaceSkipped_data() {
    QTest::addColumn<QString>("address");
    // 192.0.2.7 is on no interface of this namespace: its entry cannot be bound.
    QTest::newRow("address on no interface") << "192.0.2.7";
    // Bound as it stands, an empty address would broadcast from whichever link the system picks.
    QTest::newRow("empty address") << "";
}

void TestE2eConfiguration::unusableInterfaceSkipped() {
    QFETCH(QString, address);
    // The unusable entry comes first, so giving up at the first failure would leave lab1 without
    // its datagrams and the test would notice.
    const QList<interfaces_t> interfaces{testnet::interfaceEntry(QStringLiteral("gone0"), address),
                                         testnet::interfaceEntry(QStringLiteral("lab1"), testnet::kSecondHostAddress)};
    changeNetworkConfiguration change;
    // One usable interface is enough for success. No direct address is passed, so only the two
    // broadcasts of lab1 are expected.
    QVERIFY(change.applyConfiguration(interfaces, kStrangerMac, kCommandPort, ipv4Value("10.79.0.202"),
                                      ipv4Value("255.255.255.0"), ipv4Value("10.79.0.254"), 0));
    TAKE_CAPTURE(captured);
    QVERIFY2(captured.size() == 2, qPrintable(describe(captured)));
    const auto macBytes = *addresses::readMacBytes(kStrangerMac);
    VERIFY_DATAGRAM(captured[0], "up1", testnet::kSecondHostAddress, kSettingsPort, "255.255.255.255", kSettingsPort,
                    netconfig::buildConfigurationMessage(macBytes, kCommandPort, ipv4Value("10.79.0.202"),
                                                         ipv4Value("255.255.255.0"), ipv4Value("10.79.0.254"), 0));
    VERIFY_DATAGRAM(captured[1], "up1", testnet::kSecondHostAddress, kSettingsPort, "255.255.255.255",
                    kBridgeAddressPort, netconfig::buildBridgeAddressMessage(macBytes, ipv4Value("10.79.0.202")));
}

void TestE2eConfiguration::nothingSelectedNothingSent() {
    changeNetworkConfiguration change;
    // With no interface selected and no direct address there is no way to send, and the call must
    // report that with false.
    QVERIFY(!change.applyConfiguration(bothLinks(false), kStrangerMac, kCommandPort, ipv4Value("10.77.0.203"),
                                       ipv4Value("255.255.255.0"), ipv4Value("10.77.0.254"), 0));
    TAKE_CAPTURE(captured);
    QVERIFY2(captured.isEmpty(), qPrintable(describe(captured)));
}

void TestE2eConfiguration::rows_data() {
    QTest::addColumn<QList<QStringList>>("rows");
    QTest::addColumn<bool>("result");
    // The indices unsentRows() must report after the call.
    QTest::addColumn<QList<int>>("unsent");
    // The indices of the rows whose datagrams must appear, in sending order.
    QTest::addColumn<QList<int>>("sent");

    // The test reads entry 2 as MAC, 3 as address, 4 as mask and 5 as gateway.
    const QStringList a{"TORMA-PS", "21Y05W001", "02:00:00:00:EE:0A", "10.77.0.210", "255.255.255.0", "10.77.0.254"};
    const QStringList b{"OMBRA", "21Y05W002", "02:00:00:00:EE:0B", "10.77.0.211", "255.255.0.0", "10.77.0.1"};
    const QStringList c{"SYLVEX", "22Y10W003", "02:00:00:00:EE:0C", "10.77.0.212", "255.255.255.128", "10.77.0.254"};
    QStringList badMac = b;
    // Five groups instead of six.
    badMac[2] = QStringLiteral("02:00:00:00:EE");
    QStringList badMacLast = c;
    // G is not a hexadecimal digit, while length and separators are right.
    badMacLast[2] = QStringLiteral("02:00:00:00:EG:0C");
    // Lacks the sixth entry, the gateway.
    const QStringList fiveEntries = b.mid(0, 5);

    QTest::newRow("empty") << QList<QStringList>{} << false << QList<int>{} << QList<int>{};
    // A row with a bad MAC is skipped and the next one still goes out. The result is true although
    // row 1 is unsent, so a caller has to look at unsentRows() as well.
    QTest::newRow("bad MAC in the middle")
        << QList<QStringList>{a, badMac, c} << true << QList<int>{1} << QList<int>{0, 2};
    // The same kind of error in the last row makes the result false, although rows 0 and 1 were
    // sent.
    QTest::newRow("bad MAC last") << QList<QStringList>{a, b, badMacLast} << false << QList<int>{2} << QList<int>{0, 1};
    // A row that is too short ends the run, unlike a bad MAC: row 2 is valid but is reported as
    // unsent together with row 1.
    QTest::newRow("five entries in the middle")
        << QList<QStringList>{a, fiveEntries, c} << false << QList<int>{1, 2} << QList<int>{0};
}

void TestE2eConfiguration::rows() {
    QFETCH(QList<QStringList>, rows);
    QFETCH(bool, result);
    QFETCH(QList<int>, unsent);
    QFETCH(QList<int>, sent);

    const QList<interfaces_t> mainLink{testnet::interfaceEntry(QStringLiteral("lab0"), testnet::kHostAddress)};
    changeNetworkConfiguration change;
    QCOMPARE(change.applyConfigurationRows(mainLink, rows), result);
    QCOMPARE(change.unsentRows(), unsent);

    TAKE_CAPTURE(captured);
    // One link and no direct copy make two datagrams for each row sent.
    QVERIFY2(captured.size() == 2 * sent.size(), qPrintable(describe(captured)));
    for (int i = 0; i < sent.size(); ++i) {
        // Maps the pair of datagrams back to its row. With sent {0, 2}, i = 1 takes row 2 and
        // looks at captured[2] and captured[3].
        const QStringList& row = rows.at(sent.at(i));
        const auto macBytes = *addresses::readMacBytes(row.at(2));
        // Every row goes out with DHCP off.
        VERIFY_DATAGRAM(captured[2 * i], "up0", testnet::kHostAddress, kSettingsPort, "255.255.255.255", kSettingsPort,
                        netconfig::buildConfigurationMessage(macBytes, kCommandPort, ipv4Value(row.at(3)),
                                                             ipv4Value(row.at(4)), ipv4Value(row.at(5)), 0));
        VERIFY_DATAGRAM(captured[2 * i + 1], "up0", testnet::kHostAddress, kSettingsPort, "255.255.255.255",
                        kBridgeAddressPort, netconfig::buildBridgeAddressMessage(macBytes, ipv4Value(row.at(3))));
    }
}

void TestE2eConfiguration::otherMacsAndMalformedChangeNothing() {
    const labsim::LabDevice powerSupply = device(kPowerSupplyMac);
    const labsim::LabDevice bridge = device(kBridgeMac);
    // One digit off the power supply's MAC; the bridge address message then names ..:60:21, no bridge either.
    changeNetworkConfiguration change;
    // The direct copy goes to the power supply's own address, so the message reaches it for
    // certain to be judged by its MAC and not just by where it was sent.
    QVERIFY(change.applyConfiguration(bothLinks(), QStringLiteral("02:00:00:00:60:21"), kCommandPort,
                                      ipv4Value("10.77.0.221"), ipv4Value("255.255.0.0"), ipv4Value("10.77.0.1"), 1,
                                      powerSupply.ip));

    // The devices' own MACs in messages they must not take.
    const QByteArray settings = netconfig::buildConfigurationMessage(
        *addresses::readMacBytes(powerSupply.mac), kCommandPort, ipv4Value("10.77.0.222"), ipv4Value("255.255.0.0"),
        ipv4Value("10.77.0.1"), 1);
    // Byte 32 is the DHCP flag: 12 fixed bytes, 6 of MAC, 2 of port and three addresses of 4 come
    // before it. The length stays valid, so only the value 2 can be the reason to refuse this
    // message.
    QByteArray dhcpTwo = settings;
    dhcpTwo[32] = 2;
    const QByteArray bridgeAddress =
        netconfig::buildBridgeAddressMessage(*addresses::readMacBytes(bridge.mac), ipv4Value("10.77.0.223"));
    // Well formed and with the bridge's MAC, but of the kind that instruments take. A bridge
    // changes its address only on the bridge address message.
    const QByteArray settingsForBridge = netconfig::buildConfigurationMessage(
        *addresses::readMacBytes(bridge.mac), kCommandPort, ipv4Value("10.77.0.224"), ipv4Value("255.255.0.0"),
        ipv4Value("10.77.0.1"), 0);
    QUdpSocket socket;
    // One byte short of 36, one byte too long, and the right length with a bad DHCP flag.
    for (const QByteArray& message : {settings.left(35), settings + '\0', dhcpTwo})
        QVERIFY(socket.writeDatagram(message, powerSupply.ip, kSettingsPort) == message.size());
    // One byte short of the 20 of a bridge address message.
    QVERIFY(socket.writeDatagram(bridgeAddress.left(19), bridge.ip, kBridgeAddressPort) == 19);
    QVERIFY(socket.writeDatagram(settingsForBridge, bridge.ip, kSettingsPort) == settingsForBridge.size());

    // An answer at the same address comes after the simulator has read what went there before.
    const auto answer = askDevice(powerSupply.ip);
    QVERIFY2(answer, "the power supply does not answer at its address");
    const Device_t expected = labexpect::expectedRecord(powerSupply);
    QVERIFY2(*answer == expected, qPrintable(labexpect::differences(*answer, expected)));
    // Shows that the bridge still answers at its old address, and gives it time to have read the
    // two messages before the scan.
    QVERIFY(!answerFrom(bridge.ip, kBridgeAddressPort, discovery::bridgeQuery()).isEmpty());
    verifyLabByScan();
}

void TestE2eConfiguration::deviceTakesSettings_data() {
    QTest::addColumn<QString>("mac");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("netmask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<bool>("dhcp");
    // Whether the interface entries are selected; direct says whether the device's current address
    // is passed. Together they fix the route by which the settings can arrive.
    QTest::addColumn<bool>("broadcast");
    QTest::addColumn<bool>("direct");

    QTest::newRow("binary reply, direct and broadcast") << kPowerSupplyMac << "10.77.0.123"
                                                        << "255.255.0.0"
                                                        << "10.77.0.200" << true << true << true;
    QTest::newRow("JSON reply, broadcast only") << "02:00:00:00:60:40"
                                                << "10.77.0.124"
                                                << "255.255.255.128"
                                                << "10.77.0.1" << false << true << false;
    QTest::newRow("direct copy only") << "02:00:00:00:60:50"
                                      << "10.77.0.125"
                                      << "255.255.255.0"
                                      << "10.77.0.254" << true << false << true;
    // This device is on the second link, so the broadcasts of the first entry do not serve it.
    QTest::newRow("second link, its broadcast only") << "02:00:00:00:79:20"
                                                     << "10.79.0.126"
                                                     << "255.255.255.0"
                                                     << "10.79.0.1" << true << true << false;
}

void TestE2eConfiguration::deviceTakesSettings() {
    QFETCH(QString, mac);
    QFETCH(QString, ip);
    QFETCH(QString, netmask);
    QFETCH(QString, gateway);
    QFETCH(bool, dhcp);
    QFETCH(bool, broadcast);
    QFETCH(bool, direct);

    labsim::LabDevice& moved = device(mac);
    changeNetworkConfiguration change;
    // Must come before moved is changed, because moved.ip is still the old address here and the
    // direct copy has to go there. With broadcast false no interface is selected, yet the call
    // succeeds through the direct copy alone.
    QVERIFY(change.applyConfiguration(bothLinks(broadcast), mac, kCommandPort, ipv4Value(ip), ipv4Value(netmask),
                                      ipv4Value(gateway), dhcp ? 1 : 0, direct ? moved.ip : QHostAddress()));
    // Brings lab up to date before the checks, which take their expectations from it. Each row
    // moves a different device, and the later rows and tests go on from the result.
    moved.ip = QHostAddress(ip);
    moved.netmask = QHostAddress(netmask);
    moved.gateway = QHostAddress(gateway);
    moved.dhcp = dhcp;

    // A range-scan request to the new address, until the device has settled there.
    const auto answer = askDevice(moved.ip);
    QVERIFY2(answer, "no answer at the new address");
    const Device_t expected = labexpect::expectedRecord(moved);
    QVERIFY2(*answer == expected, qPrintable(labexpect::differences(*answer, expected)));
    verifyLabByScan();
}

void TestE2eConfiguration::bridgeTakesAddress() {
    labsim::LabDevice& bridge = device(kBridgeMac);
    // Mask and gateway as the configuration page sends them for a bridge; the bridge takes the address only.
    changeNetworkConfiguration change;
    // The bridge's old address is passed for the direct copy, which carries the settings message
    // and not the bridge address message. The new address therefore has to arrive by broadcast.
    QVERIFY(change.applyConfiguration(bothLinks(), bridge.mac, kCommandPort, ipv4Value("10.77.0.131"),
                                      ipv4Value("255.255.255.0"), ipv4Value("192.168.0.1"), 0, bridge.ip));
    // Only the address is updated; the mask and gateway in lab stay, as the final scan expects.
    bridge.ip = QHostAddress(QStringLiteral("10.77.0.131"));

    const QByteArray reply = answerFrom(bridge.ip, kBridgeAddressPort, discovery::bridgeQuery());
    QVERIFY2(!reply.isEmpty(), "the bridge does not answer the bridge query at its new address");
    // The MAC shows that it is the same bridge that answers at the new address.
    QCOMPARE(discovery::decodeBridgeReply(reply, bridge.ip)->mac, bridge.mac);
    // The scan's probe identifies the instrument through the tunnel at the new address.
    verifyLabByScan();
}

QTEST_GUILESS_MAIN(TestE2eConfiguration)
#include "tst_e2e_configuration.moc"

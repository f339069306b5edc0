// The two configuration messages byte for byte and the values a device refuses.
#include "netconfig/changenetworkconfiguration.h"

#include <QTest>

using namespace netconfig;

namespace {

// Gives the address as a number in host byte order, 0xC0A80014 for 192.168.0.20. Text that is no
// address gives 0.
quint32 ip(const char* text) {
    return QHostAddress(QLatin1String(text)).toIPv4Address();
}

// Six different bytes, so that a swapped or shifted byte shows up in the messages.
const MacBytes kMac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

} // namespace

// Covers the message builders, the check of values before sending and the choice of a direct
// target. The calls that would send are given input that must fail before a socket is opened.
class TestConfigurationMessages : public QObject {
    Q_OBJECT

private slots:
    void configurationMessage_data();
    void configurationMessage();
    void bridgeAddressMessage();
    void refusedValues_data();
    void refusedValues();
    void refusedValuesSendNothing();
    void directTarget_data();
    void directTarget();
};

void TestConfigurationMessages::configurationMessage_data() {
    QTest::addColumn<int>("dhcp");
    QTest::addColumn<QByteArray>("tail");
    // The flag sits in the first of the last four bytes; the other three stay zero in both cases.
    QTest::newRow("dhcp off") << 0 << QByteArray::fromHex("00000000");
    QTest::newRow("dhcp on") << 1 << QByteArray::fromHex("01000000");
}

// Compares with a message put together by hand, so that a change of field order, width or byte
// order is caught.
void TestConfigurationMessages::configurationMessage() {
    QFETCH(int, dhcp);
    QFETCH(QByteArray, tail);
    const QByteArray message =
        buildConfigurationMessage(kMac, kCommandPort, ip("192.168.0.20"), ip("255.255.255.0"), ip("192.168.0.1"), dhcp);
    const QByteArray expected = QByteArray("MIRAvox Set:") +
                                QByteArray::fromHex("001A2B3C4D5E"
                                                    "2711"
                                                    "C0A80014"
                                                    "FFFFFF00"
                                                    "C0A80001") +
                                tail;
    QCOMPARE(message.size(), kConfigurationMessageSize);
    // Compared as spaced hex, so that a failure prints readable bytes instead of raw ones.
    QCOMPARE(message.toHex(' '), expected.toHex(' '));
}

// This message is 20 bytes: a fixed start of 14, then the last two bytes of the MAC, 4D5E, then
// the address. It has no room for mask, gateway or DHCP.
void TestConfigurationMessages::bridgeAddressMessage() {
    const QByteArray message = buildBridgeAddressMessage(kMac, ip("192.168.0.20"));
    QCOMPARE(message.size(), kBridgeAddressMessageSize);
    QCOMPARE(message.toHex(' '), QByteArray::fromHex("000000FC49502D53455455500000"
                                                     "4D5E"
                                                     "C0A80014")
                                     .toHex(' '));
}

void TestConfigurationMessages::refusedValues_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("netmask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<int>("refused");
    // The enum travels through the table as an int, a type that QFETCH knows without a metatype
    // declaration.
    const int none = int(RefusedValue::None);
    QTest::newRow("usable") << "192.168.0.20"
                            << "255.255.255.0"
                            << "192.168.0.1" << none;
    QTest::newRow("mask 255.255.255.254") << "192.168.0.20"
                                          << "255.255.255.254"
                                          << "192.168.0.1" << none;
    // Whether the values fit together is not judged here. The mask has a gap and the gateway lies
    // in another network than the address, yet nothing is refused.
    QTest::newRow("address outside the mask") << "10.0.0.5"
                                              << "255.0.255.0"
                                              << "192.168.0.1" << none;
    QTest::newRow("address 0.0.0.0") << "0.0.0.0"
                                     << "255.255.255.0"
                                     << "192.168.0.1" << int(RefusedValue::Address);
    QTest::newRow("address 255.255.255.255") << "255.255.255.255"
                                             << "255.255.255.0"
                                             << "192.168.0.1" << int(RefusedValue::Address);
    // Text that does not parse must come out of ipv4Value as something refusedValue rejects, so
    // callers need no check of their own.
    QTest::newRow("address abc") << "abc"
                                 << "255.255.255.0"
                                 << "192.168.0.1" << int(RefusedValue::Address);
    QTest::newRow("mask 0.0.0.0") << "192.168.0.20"
                                  << "0.0.0.0"
                                  << "192.168.0.1" << int(RefusedValue::Netmask);
    QTest::newRow("mask 255.255.255.255") << "192.168.0.20"
                                          << "255.255.255.255"
                                          << "192.168.0.1" << int(RefusedValue::Netmask);
    QTest::newRow("gateway 0.0.0.0") << "192.168.0.20"
                                     << "255.255.255.0"
                                     << "0.0.0.0" << int(RefusedValue::Gateway);
    QTest::newRow("gateway 255.255.255.255") << "192.168.0.20"
                                             << "255.255.255.0"
                                             << "255.255.255.255" << int(RefusedValue::Gateway);
    QTest::newRow("empty gateway") << "192.168.0.20"
                                   << "255.255.255.0"
                                   << "" << int(RefusedValue::Gateway);
}

// MAC and port are fixed to usable values, so the result depends on the three addresses alone.
// Each refused case has one bad value, so the table does not settle which is named first when
// several are bad.
void TestConfigurationMessages::refusedValues() {
    QFETCH(QString, address);
    QFETCH(QString, netmask);
    QFETCH(QString, gateway);
    QFETCH(int, refused);
    QCOMPARE(int(refusedValue(QStringLiteral("00:1A:2B:3C:4D:5E"), kCommandPort, addresses::ipv4Value(address),
                              addresses::ipv4Value(netmask), addresses::ipv4Value(gateway))),
             refused);
}

// Refused before any socket exists, so these run safely outside a private network; with no interface and no
// direct address nothing could be sent at all, which is a failure too.
void TestConfigurationMessages::refusedValuesSendNothing() {
    changeNetworkConfiguration change;
    const quint32 address = ip("192.168.0.20");
    const quint32 mask = ip("255.255.255.0");
    const quint32 gateway = ip("192.168.0.1");
    QVERIFY(!change.applyConfiguration({}, QStringLiteral("001A2B3C4D5E"), kCommandPort, address, mask, gateway, 0));
    // Port 0 is no port a message could be sent to.
    QVERIFY(!change.applyConfiguration({}, QStringLiteral("00:1A:2B:3C:4D:5E"), 0, address, mask, gateway, 0));
    QVERIFY(!change.applyConfiguration({}, QStringLiteral("00:1A:2B:3C:4D:5E"), kCommandPort, address, mask, 0, 0));
    // All values are usable in this call; it fails because the interface list is empty and no
    // direct address is given.
    QVERIFY(
        !change.applyConfiguration({}, QStringLiteral("00:1A:2B:3C:4D:5E"), kCommandPort, address, mask, gateway, 0));

    // Zero rows count as a failure too, but there is no row to list as unsent.
    QVERIFY(!change.applyConfigurationRows({}, {}));
    QVERIFY(change.unsentRows().isEmpty());
    // Just the MAC "zz" is wrong in this row; the other fields would pass.
    const QStringList bad{QStringLiteral("PS"),       QStringLiteral("1"),         QStringLiteral("zz"),
                          QStringLiteral("10.0.0.1"), QStringLiteral("255.0.0.0"), QStringLiteral("10.0.0.254")};
    // Ends after the MAC, so address, mask and gateway are absent and must not be read past the
    // end of the list.
    const QStringList shortRow{QStringLiteral("PS"), QStringLiteral("2"), QStringLiteral("00:1A:2B:3C:4D:5E")};
    QVERIFY(!change.applyConfigurationRows({}, {bad, shortRow, bad}));
    // Unsent rows are given as indexes from 0 into the list passed in, not as line numbers. The
    // same row given twice is listed once for each position, 0 and 2.
    QCOMPARE(change.unsentRows(), QList<int>({0, 1, 2}));
}

// A direct target has to be a single IPv4 host. It need not lie in the subnet of an interface, as
// it may be reached through a router.
void TestConfigurationMessages::directTarget_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("device on the link") << "10.77.0.20" << true;
    QTest::newRow("device behind a router") << "192.168.5.9" << true;
    // An IPv4 address in IPv6 notation is accepted, whereas fe80::1 below carries no IPv4 address
    // and is refused.
    QTest::newRow("IPv4-mapped") << "::ffff:10.77.0.20" << true;
    QTest::newRow("link-local") << "169.254.1.7" << true;
    QTest::newRow("no address") << "" << false;
    QTest::newRow("0.0.0.0") << "0.0.0.0" << false;
    QTest::newRow("this network") << "0.1.2.3" << false;
    QTest::newRow("limited broadcast") << "255.255.255.255" << false;
    QTest::newRow("reserved") << "240.0.0.1" << false;
    QTest::newRow("multicast") << "224.0.0.1" << false;
    QTest::newRow("multicast, highest") << "239.255.255.250" << false;
    QTest::newRow("loopback") << "127.0.0.1" << false;
    QTest::newRow("loopback block") << "127.8.9.10" << false;
    QTest::newRow("broadcast of a selected interface") << "10.77.0.255" << false;
    QTest::newRow("broadcast of an unselected interface") << "10.79.15.255" << false;
    QTest::newRow(".255 inside a wider subnet") << "10.79.0.255" << true;
    QTest::newRow("IPv6") << "fe80::1" << false;
}

void TestConfigurationMessages::directTarget() {
    QFETCH(QString, address);
    QFETCH(bool, accepted);
    auto entry = [](const char* name, const char* ip, const char* mask, bool selected) {
        return interfaces_t{QString::fromLatin1(name), QString::fromLatin1(ip), QString::fromLatin1(mask), selected};
    };
    // The table relies on these three: a /24, a wider /20 that is not selected, and a
    // single-address mask, under which address and broadcast address are the same.
    const QList<interfaces_t> interfaces{entry("lab0", "10.77.0.1", "255.255.255.0", true),
                                         entry("lab1", "10.79.0.1", "255.255.240.0", false),
                                         entry("point", "10.80.0.1", "255.255.255.255", true)};
    QCOMPARE(netconfig::isDirectTarget(QHostAddress(address), interfaces), accepted);

    // With no interface there is nothing else to send to: refused before any socket exists, so this is safe
    // outside a private network.
    if (!netconfig::isDirectTarget(QHostAddress(address))) {
        // The condition is asked without interfaces because the call below gets none either. The
        // address, mask and gateway are usable, so the target is what is left to refuse.
        changeNetworkConfiguration change;
        QVERIFY(!change.applyConfiguration({}, QStringLiteral("00:1A:2B:3C:4D:5E"), kCommandPort, ip("192.168.0.20"),
                                           ip("255.255.255.0"), ip("192.168.0.1"), 0, QHostAddress(address)));
    }
}

// Creates a QCoreApplication but no GUI, so the test runs without a display.
QTEST_GUILESS_MAIN(TestConfigurationMessages)
#include "tst_configurationmessages.moc"

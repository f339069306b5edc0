// IPv4 and MAC addresses as users type them: what reads, what each stands for and what cannot be sent.
#include "core/addresses.h"

#include <QHostAddress>
#include <QTest>

using namespace addresses;

// Lets QTest::addColumn and QFETCH carry a SpecialBlock. The macro has to stand at global scope,
// outside any namespace.
Q_DECLARE_METATYPE(addresses::SpecialBlock)

namespace {

// The address that readable spellings in macText_data stand for; a new row that reads has to spell
// these six bytes.
const MacBytes kMac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};

Device_t withMac(const char* mac) {
    Device_t device;
    device.mac = QString::fromLatin1(mac);
    return device;
}

} // namespace

// The rows cover text in both directions: what must be read in spite of its spelling, and what
// must be refused although a lenient number parser would take it.
class TestAddresses : public QObject {
    Q_OBJECT

private slots:
    void macText_data();
    void macText();
    void deviceByMac();
    void ipv4Value_data();
    void ipv4Value();
    void addressProblems_data();
    void addressProblems();
    void sameAddress_data();
    void sameAddress();
    void masks_data();
    void masks();
    void specialBlocks_data();
    void specialBlocks();
};

void TestAddresses::macText_data() {
    QTest::addColumn<QString>("mac");
    QTest::addColumn<bool>("reads");
    // Every text that reads names kMac.
    QTest::newRow("colons") << "00:1A:2B:3C:4D:5E" << true;
    QTest::newRow("dashes") << "00-1A-2B-3C-4D-5E" << true;
    QTest::newRow("lower case") << "00:1a:2b:3c:4d:5e" << true;
    // What separates the pairs does not matter, only that one character stands between them.
    QTest::newRow("any separator") << "00 1A.2B_3C/4D#5E" << true;
    QTest::newRow("no separators") << "001A2B3C4D5E" << false;
    QTest::newRow("too short") << "00:1A:2B:3C:4D:5" << false;
    QTest::newRow("not hexadecimal") << "00:1A:2B:3C:4D:5G" << false;
    // A number parser would read "+A" as 10. Both places of a pair must be hexadecimal digits; the
    // next row shows the same for a space.
    QTest::newRow("sign in a pair") << "00:+A:2B:3C:4D:5E" << false;
    QTest::newRow("space in a pair") << "00: A:2B:3C:4D:5E" << false;
    QTest::newRow("empty") << "" << false;
    // Reading stops after the sixth pair, so whatever follows is ignored.
    QTest::newRow("text after the sixth pair") << "00:1A:2B:3C:4D:5E:77" << true;
}

void TestAddresses::macText() {
    QFETCH(QString, mac);
    QFETCH(bool, reads);
    const std::optional<MacBytes> bytes = readMacBytes(mac);
    QCOMPARE(bytes.has_value(), reads);
    if (reads)
        QVERIFY(*bytes == kMac);
    // The same device whatever the spelling, with spaces around it as a pasted MAC has them.
    QCOMPARE(sameMac(QLatin1Char(' ') + mac + QLatin1Char('\t'), QStringLiteral("00:1A:2B:3C:4D:5E")), reads);
    // Differs from kMac in the last digit only, so it must be false for each row, readable or not.
    QVERIFY(!sameMac(mac, QStringLiteral("00:1A:2B:3C:4D:5F")));
}

void TestAddresses::deviceByMac() {
    // One MAC with colons, one with dashes and one that does not read, to show that the search
    // compares bytes and not text.
    const QList<Device_t> devices{withMac("02:00:00:00:00:01"), withMac("02-00-00-00-00-02"), withMac("Unknown")};
    // The result points into the list that was passed in, which is why addresses are compared. It
    // can be used only as long as that list lives unchanged.
    QCOMPARE(deviceWithMac(devices, QStringLiteral("02:00:00:00:00:02")), &devices.at(1));
    QCOMPARE(deviceWithMac(devices, QStringLiteral("02:00:00:00:00:01 ")), &devices.at(0));
    // A device that reports no readable MAC is nobody's match, not even its own text's.
    QCOMPARE(deviceWithMac(devices, QStringLiteral("Unknown")), nullptr);
    QCOMPARE(deviceWithMac(devices, QStringLiteral("02:00:00:00:00:03")), nullptr);
}

// A value of 0 stands for text that does not read.
void TestAddresses::ipv4Value_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<quint32>("value");
    // Each field fills one byte, the first one highest: 192, 168, 0 and 20 are C0, A8, 00 and 14.
    QTest::newRow("address") << "192.168.0.20" << quint32(0xC0A80014);
    QTest::newRow("surrounding spaces") << " 192.168.0.20 " << quint32(0xC0A80014);
    // "020" means 20. Read as octal, as some address parsers do, it would be 16.
    QTest::newRow("zero-padded fields are decimal") << "192.168.000.020" << quint32(0xC0A80014);
    QTest::newRow("leading zero") << "010.0.0.1" << quint32(0x0A000001);
    // Some parsers fill up short forms and would take this as 192.168.0.1. Here four fields are
    // required, which also rules out the single number in the next row.
    QTest::newRow("three fields") << "192.168.1" << quint32(0);
    QTest::newRow("one number") << "4294967295" << quint32(0);
    QTest::newRow("five fields") << "1.2.3.4.5" << quint32(0);
    QTest::newRow("empty field") << "1..2.3" << quint32(0);
    QTest::newRow("trailing dot") << "1.2.3.4." << quint32(0);
    QTest::newRow("leading dot") << ".1.2.3" << quint32(0);
    QTest::newRow("space inside") << "1. 2.3.4" << quint32(0);
    QTest::newRow("field over 255") << "256.0.0.1" << quint32(0);
    // A field has at most three digits, even if its value, here 10, would fit.
    QTest::newRow("four digits") << "0010.0.0.1" << quint32(0);
    QTest::newRow("hexadecimal") << "0x0a.0.0.1" << quint32(0);
    QTest::newRow("sign") << "+1.0.0.1" << quint32(0);
    QTest::newRow("letters") << "abc" << quint32(0);
    QTest::newRow("IPv6") << "fe80::1" << quint32(0);
    QTest::newRow("empty") << "" << quint32(0);
}

void TestAddresses::ipv4Value() {
    QFETCH(QString, text);
    QFETCH(quint32, value);
    // The namespace has to be named, because the test slot of the same name hides the function
    // inside the class.
    QCOMPARE(addresses::ipv4Value(text), value);
    QCOMPARE(readIpv4(text).has_value(), value != 0);
    // Written back without the padding that was typed.
    if (value != 0)
        QCOMPARE(ipv4Text(value), QHostAddress(value).toString());
}

void TestAddresses::addressProblems_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("problem");
    QTest::newRow("address") << "10.77.0.111"
                             << "";
    QTest::newRow("zero-padded") << "010.077.000.111"
                                 << "";
    // Masks go through the same check, so one must not be refused for its high fields.
    QTest::newRow("mask") << "255.255.255.0"
                          << "";
    // Text made of spaces alone counts as empty, not as malformed.
    QTest::newRow("empty") << "  "
                           << "empty";
    QTest::newRow("field over 255") << "255.255.256.0"
                                    << "not four numbers from 0 to 255 separated by dots";
    QTest::newRow("three fields") << "10.77.1"
                                  << "not four numbers from 0 to 255 separated by dots";
    QTest::newRow("host name") << "router"
                               << "not four numbers from 0 to 255 separated by dots";
    QTest::newRow("null address") << "0.0.0.0"
                                  << "0.0.0.0 cannot be sent to a device";
    // Zeros are judged by value, so any padding of up to three digits leads to the same message.
    QTest::newRow("null, zero-padded") << "000.0.00.0"
                                       << "0.0.0.0 cannot be sent to a device";
    QTest::newRow("broadcast") << "255.255.255.255"
                               << "255.255.255.255 cannot be sent to a device";
}

void TestAddresses::addressProblems() {
    QFETCH(QString, text);
    QFETCH(QString, problem);
    QCOMPARE(addressProblem(text), problem);
    // What it names, ipv4Value reads as a value no message carries, and the other way round.
    const quint32 value = addresses::ipv4Value(text);
    QCOMPARE(value == 0 || value == 0xFFFFFFFFu, !problem.isEmpty());
}

void TestAddresses::sameAddress_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<bool>("same");
    QTest::newRow("same text") << "10.77.0.11"
                               << "10.77.0.11" << true;
    QTest::newRow("zero-padded") << "10.77.0.11"
                                 << "10.77.000.011" << true;
    QTest::newRow("spaces") << "10.77.0.11"
                            << " 10.77.0.11 " << true;
    QTest::newRow("other address") << "10.77.0.11"
                                   << "10.77.0.111" << false;
    QTest::newRow("both empty") << ""
                                << "" << true;
    QTest::newRow("filled in") << ""
                               << "255.255.255.0" << false;
    // Neither text is an address, yet they are the same, so a field left as it was does not count
    // as changed.
    QTest::newRow("same slip") << "Unknown"
                               << "Unknown" << true;
    // One text that reads and one that does not are never the same, however alike they look.
    QTest::newRow("slip and address") << "10.77.0.11x"
                                      << "10.77.0.11" << false;
}

void TestAddresses::sameAddress() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(bool, same);
    QCOMPARE(addresses::sameAddress(a, b), same);
    // The order of the two texts must not matter, so each row is checked both ways.
    QCOMPARE(addresses::sameAddress(b, a), same);
}

void TestAddresses::masks_data() {
    QTest::addColumn<QString>("mask");
    QTest::addColumn<bool>("contiguous");
    QTest::addColumn<QString>("subnet"); // of 10.77.1.130
    QTest::newRow("/24") << "255.255.255.0" << true << "10.77.1.0/24";
    QTest::newRow("/20") << "255.255.240.0" << true << "10.77.0.0/20";
    // 130 is even, so clearing the last bit changes nothing and the address is its own subnet.
    QTest::newRow("/31") << "255.255.255.254" << true << "10.77.1.130/31";
    QTest::newRow("/32") << "255.255.255.255" << true << "10.77.1.130/32";
    // No bits set counts as contiguous too, a run of length zero.
    QTest::newRow("/0") << "0.0.0.0" << true << "0.0.0.0/0";
    // A mask with a gap has no prefix length, so the text spells the mask out. The second field is
    // cleared, which gives 10.0.1.0.
    QTest::newRow("a hole") << "255.0.255.0" << false << "10.0.1.0 mask 255.0.255.0";
    // Only the lowest bit of the last field is kept, and 130 does not have it set.
    QTest::newRow("one stray bit") << "255.255.255.1" << false << "10.77.1.0 mask 255.255.255.1";
}

void TestAddresses::masks() {
    QFETCH(QString, mask);
    const quint32 value = addresses::ipv4Value(mask);
    QTEST(isContiguousMask(value), "contiguous");
    QTEST(subnetText(addresses::ipv4Value(QStringLiteral("10.77.1.130")), value), "subnet");
}

void TestAddresses::specialBlocks_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<SpecialBlock>("block");
    QTest::newRow("host") << "10.77.0.11" << SpecialBlock::None;
    // This row and the next sit right at an edge: one address further would be loopback or
    // multicast.
    QTest::newRow("last before loopback") << "126.255.255.255" << SpecialBlock::None;
    QTest::newRow("last host block") << "223.255.255.255" << SpecialBlock::None;
    QTest::newRow("this network") << "0.77.0.1" << SpecialBlock::ThisNetwork;
    // The first field alone decides, so all of 127 counts and not just 127.0.0.1.
    QTest::newRow("loopback") << "127.8.9.10" << SpecialBlock::Loopback;
    QTest::newRow("multicast") << "224.0.0.1" << SpecialBlock::Multicast;
    QTest::newRow("multicast, highest") << "239.255.255.255" << SpecialBlock::Multicast;
    QTest::newRow("reserved") << "240.0.0.1" << SpecialBlock::Reserved;
    // The broadcast address gets no block of its own; it is the top end of the reserved range that
    // begins at 240.
    QTest::newRow("limited broadcast") << "255.255.255.255" << SpecialBlock::Reserved;
}

void TestAddresses::specialBlocks() {
    QFETCH(QString, address);
    QTEST(specialBlock(addresses::ipv4Value(address)), "block");
}

QTEST_APPLESS_MAIN(TestAddresses)
#include "tst_addresses.moc"

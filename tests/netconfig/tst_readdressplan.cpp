// The readdress plan: for each kind of device and what the user gives for it, what is refused or questioned (naming
// the value and why) and exactly what is sent. The page and set-ip give one device's values, the table and plans
// give rows.
#include "core/addresses.h"
#include "netconfig/changenetworkconfiguration.h"
#include "netconfig/readdressplan.h"

#include <QtTest>

using namespace netconfig;

// Checks how the readdress planner turns a device, the values asked for and the last scan into a
// verdict, findings and the values to send. One fixed scan list feeds a large data table; each row
// goes either through planReaddress, as one device's request, or through planRowReaddress, as a
// row of six cells. The resulting Readdress is compared first by verdict and finding, then, unless
// refused, by the exact values it carries. Smaller tests cover rows for MACs outside the scan and
// the address the direct copy goes to. Verdict and Field are declared as metatypes so that they
// can be columns of the test data.
Q_DECLARE_METATYPE(netconfig::Verdict)
Q_DECLARE_METATYPE(netconfig::Field)

namespace {

// The group is "G" plus the code, so "1100" gives the "G1100" that the expected sentences quote.
// The serial number stays unset, and DHCP is off unless the last argument says otherwise.
Device_t device(const char* name, const char* code, const char* mac, const char* ip, const char* dhcp = "0") {
    Device_t d;
    d.description = QString::fromLatin1(name);
    d.code = QString::fromLatin1(code);
    d.group = QStringLiteral("G") + d.code;
    d.mac = QString::fromLatin1(mac);
    d.ip = QString::fromLatin1(ip);
    // Serial bridges report no mask or gateway of their own.
    const bool bridge = d.code.startsWith(QLatin1Char('4'));
    d.netmask = bridge ? QStringLiteral("NA") : QStringLiteral("255.255.255.0");
    d.gateway = bridge ? QStringLiteral("NA") : QStringLiteral("10.77.0.254");
    d.dhcp = QString::fromLatin1(dhcp);
    return d;
}

// The last scan: a device of each kind on 10.77.0.0/24, an instrument whose MAC ends like the xPort's, and two
// bridges whose MACs end alike.
const QList<Device_t>& scanned() {
    // Built once and never changed, so references into it stay valid for the whole run. The
    // descriptions serve as lookup keys for the test data and must stay unique. The MACs, codes
    // and addresses are quoted in expected sentences, so a change here has to be carried over
    // there.
    static const QList<Device_t> devices{
        device("power supply", "1100", "02:4B:56:11:00:11", "10.77.0.11"),
        device("power supply using DHCP", "1100", "02:4B:56:11:00:12", "10.77.0.12", "1"),
        device("xPort", "4100", "00:20:4A:41:00:13", "10.77.0.13"),
        device("LUMA-DRIVER", "4200", "00:20:4A:42:00:14", "10.77.0.14"),
        device("tester", "6100", "02:4B:56:61:00:15", "10.77.0.15"),
        device("beamline", "2100", "02:4B:56:21:00:16", "10.77.0.16"),
        device("power supply in recovery", "1F80", "02:4B:56:1F:80:17", "10.77.0.17"),
        device("beamline in recovery", "2180", "02:4B:56:21:80:18", "10.77.0.18"),
        device("current transducer", "3100", "02:4B:56:31:00:19", "10.77.0.19"),
        device("ends like the xPort", "1900", "02:4B:56:19:00:13", "10.77.0.20"),
        device("twin bridge", "4200", "00:20:4A:42:00:21", "10.77.0.21"),
        device("other twin bridge", "4100", "00:20:4A:41:00:21", "10.77.0.22"),
    };
    return devices;
}

// The first device with this description wins. A misspelt target aborts the whole run through
// qFatal, which does not return, so no value is needed after it.
const Device_t& scannedDevice(const QString& name) {
    for (const Device_t& d : scanned()) {
        if (d.description == name)
            return d;
    }
    qFatal("no %s in the scan", qPrintable(name));
}

QString sentText(const Readdress& plan) {
    return QStringLiteral("%1 %2 %3 DHCP %4")
        .arg(addresses::ipv4Text(plan.ip), addresses::ipv4Text(plan.netmask), addresses::ipv4Text(plan.gateway),
             plan.dhcp ? QStringLiteral("on") : QStringLiteral("off"));
}

} // namespace

class TestReaddressPlan : public QObject {
    Q_OBJECT

private slots:
    void plan_data();
    void plan();
    void rowsOfUnknownDevices();
    void directCopyGoesWhereTheDeviceAnswered_data();
    void directCopyGoesWhereTheDeviceAnswered();
};

// Each row must fill the columns in the order in which they are added. For a Send row the field
// and reason are placeholders that plan() does not compare, and for a refused row the same holds
// for the sent values. The bridge message flag is compared for every row, refusals included.
void TestReaddressPlan::plan_data() {
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("asRow");         // a row of the table or a plan rather than the page or set-ip
    QTest::addColumn<QStringList>("given");  // address, mask, gateway, and "dhcp" to ask for it
    QTest::addColumn<QStringList>("moving"); // rows: the other devices the table or plan readdresses
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<Field>("field"); // of the first refusal or question
    QTest::addColumn<QString>("why"); // part of its sentence (page, set-ip) or of its row text (table, plan)
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("bridgeMessage");

    const QString ps = QStringLiteral("power supply");
    const QStringList usual{"10.77.0.111", "255.255.255.0", "10.77.0.254"};
    const QString moved = QStringLiteral("10.77.0.111 255.255.255.0 10.77.0.254 DHCP off");
    // The defaults are a mask and gateway that fit the scan's subnet, so a row spells out just the
    // part it puts to the test.
    const auto values = [](const char* ip, const char* mask = "255.255.255.0", const char* gateway = "10.77.0.254") {
        return QStringList{QString::fromLatin1(ip), QString::fromLatin1(mask), QString::fromLatin1(gateway)};
    };
    const QStringList none;

    // What is sent, and to whom the bridge address message goes: only a serial bridge takes it.
    QTest::newRow("power supply, new address")
        << ps << false << usual << none << Verdict::Send << Field::Device << "" << moved << false;
    QTest::newRow("power supply, its own address again")
        << ps << false << values("10.77.0.11") << none << Verdict::Send << Field::Device << ""
        << "10.77.0.11 255.255.255.0 10.77.0.254 DHCP off" << false;
    // The fourth entry asks for DHCP. The device reports "0", so plan() also expects the plan to
    // say that DHCP changes.
    QTest::newRow("power supply, DHCP on")
        << ps << false << values("10.77.0.11") + QStringList{"dhcp"} << none << Verdict::Send << Field::Device << ""
        << "10.77.0.11 255.255.255.0 10.77.0.254 DHCP on" << false;
    // The fields are decimal despite their leading zeros. Read as octal, 010 and 077 would become
    // 8 and 63 and the device would get a different address.
    QTest::newRow("power supply, zero-padded address sent as its value")
        << ps << false << values("010.077.000.111") << none << Verdict::Send << Field::Device << "" << moved << false;
    QTest::newRow("power supply, /31 without network or broadcast address")
        << ps << false << values("10.77.0.111", "255.255.255.254", "10.77.0.110") << none << Verdict::Send
        << Field::Device << ""
        << "10.77.0.111 255.255.255.254 10.77.0.110 DHCP off" << false;
    QTest::newRow("current transducer, new address")
        << "current transducer" << false << usual << none << Verdict::Send << Field::Device << "" << moved << false;
    // Its MAC ends in 00:13 like the xPort's. A shared ending is a reason to refuse only between
    // two serial bridges, so this instrument is planned as usual.
    QTest::newRow("instrument whose MAC ends like a bridge's")
        << "ends like the xPort" << false << usual << none << Verdict::Send << Field::Device << "" << moved << false;
    // The text "unknown" in the mask and gateway is not refused as unreadable, because for this
    // kind of device fixed values are sent in their place.
    QTest::newRow("xPort, mask and gateway fixed")
        << "xPort" << false << QStringList{"10.77.0.113", "unknown", "unknown"} << none << Verdict::Send
        << Field::Device << ""
        << "10.77.0.113 255.255.255.0 192.168.0.1 DHCP off" << true;
    QTest::newRow("LUMA-DRIVER, a mask given is not sent")
        << "LUMA-DRIVER" << false << values("10.77.0.114", "255.255.0.0", "10.77.0.1") << none << Verdict::Send
        << Field::Device << ""
        << "10.77.0.114 255.255.255.0 192.168.0.1 DHCP off" << true;
    QTest::newRow("GPIO tester, fixed gateway outside its subnet is no question")
        << "tester" << false << QStringList{"10.77.0.115", "unknown", "unknown"} << none << Verdict::Send
        << Field::Device << ""
        << "10.77.0.115 255.255.255.0 192.168.0.1 DHCP off" << false;
    // Accepted because address, mask and gateway all equal what the device reports. Recovery mode
    // refuses a change of them, not a request that repeats them.
    QTest::newRow("power supply in recovery, its own values")
        << "power supply in recovery" << false << values("10.77.0.17") << none << Verdict::Send << Field::Device << ""
        << "10.77.0.17 255.255.255.0 10.77.0.254 DHCP off" << false;

    // Values no device can take at all.
    QTest::newRow("letters for the address")
        << ps << false << values("abc") << none << Verdict::Refused << Field::Address
        << "Nothing was sent: the new IP address \"abc\" is not a usable IPv4 address."
        << "" << false;
    // A /32 mask leaves no host bits. It reads as four valid numbers, so the refusal has to come
    // from its value and not from its form.
    QTest::newRow("mask of all ones") << ps << false << values("10.77.0.111", "255.255.255.255") << none
                                      << Verdict::Refused << Field::Netmask
                                      << "the new subnet mask \"255.255.255.255\" is not a usable IPv4 mask"
                                      << "" << false;
    QTest::newRow("empty gateway") << ps << false << values("10.77.0.111", "255.255.255.0", "") << none
                                   << Verdict::Refused << Field::Gateway << "the new gateway \"\""
                                   << "" << false;
    // The bridge message flag is expected even though the plan is refused: it follows from the
    // kind of device and not from the verdict.
    QTest::newRow("bridge without address") << "LUMA-DRIVER" << false << QStringList{"", "unknown", "unknown"} << none
                                            << Verdict::Refused << Field::Address << "the new IP address \"\""
                                            << "" << true;

    // Addresses no device should get.
    QTest::newRow("loopback") << ps << false << values("127.0.0.1") << none << Verdict::Refused << Field::Address
                              << "Nothing was sent: the new IP address \"127.0.0.1\" is a loopback address "
                                 "(127.0.0.0/8), which no device can have."
                              << "" << false;
    QTest::newRow("multicast") << ps << false << values("224.0.0.1") << none << Verdict::Refused << Field::Address
                               << "is a multicast address (224.0.0.0/4)"
                               << "" << false;
    QTest::newRow("reserved") << ps << false << values("240.0.0.1") << none << Verdict::Refused << Field::Address
                              << "is in the reserved block 240.0.0.0/4"
                              << "" << false;
    // The remaining fields are not zero, so this row shows that the first field alone decides and
    // not just the address 0.0.0.0.
    QTest::newRow("this network") << ps << false << values("0.77.0.111") << none << Verdict::Refused << Field::Address
                                  << "is in 0.0.0.0/8 (\"this network\")"
                                  << "" << false;
    QTest::newRow("network address of its subnet")
        << ps << false << values("10.77.0.0") << none << Verdict::Refused << Field::Address
        << "is the network address of the subnet 10.77.0.0/24"
        << "" << false;
    QTest::newRow("broadcast address of its subnet")
        << ps << false << values("10.77.0.255") << none << Verdict::Refused << Field::Address
        << "is the broadcast address of the subnet 10.77.0.0/24"
        << "" << false;
    QTest::newRow(".255 inside a /16") << ps << false << values("10.77.0.255", "255.255.0.0") << none << Verdict::Send
                                       << Field::Device << ""
                                       << "10.77.0.255 255.255.0.0 10.77.0.254 DHCP off" << false;
    // The given mask is "unknown", so the /24 in the reason can only come from the mask that is
    // fixed for the bridge. The subnet check must run on the values that will be sent.
    QTest::newRow("bridge at the network address of its fixed subnet")
        << "xPort" << false << QStringList{"10.77.0.0", "unknown", "unknown"} << none << Verdict::Refused
        << Field::Address << "the network address of the subnet 10.77.0.0/24"
        << "" << true;
    QTest::newRow("gateway in 0/8") << ps << false << values("10.77.0.111", "255.255.255.0", "0.77.0.115") << none
                                    << Verdict::Refused << Field::Gateway
                                    << "the new gateway \"0.77.0.115\" is in 0.0.0.0/8"
                                    << "" << false;
    // The gateway is inside the subnet, so the subnet check cannot catch this; it needs a
    // comparison with the new address.
    QTest::newRow("gateway is the address")
        << ps << false << values("10.77.0.111", "255.255.255.0", "10.77.0.111") << none << Verdict::Refused
        << Field::Gateway << "a device cannot be its own gateway"
        << "" << false;
    QTest::newRow("gateway at the broadcast address")
        << ps << false << values("10.77.0.111", "255.255.255.0", "10.77.0.255") << none << Verdict::Refused
        << Field::Gateway << "the broadcast address of the subnet 10.77.0.0/24"
        << "" << false;
    QTest::newRow("address another device holds")
        << ps << false << values("10.77.0.012") << none << Verdict::Refused << Field::Address
        << "the new IP address \"10.77.0.012\" is the address of 02:4B:56:11:00:12 (G1100 at 10.77.0.12) in the "
           "last scan"
        << "" << false;
    // The new address is free and usable, so the MAC is the only thing left to refuse. The finding
    // names both bridges, so that the user can tell which two are meant.
    QTest::newRow("bridge whose MAC ends like another bridge's")
        << "twin bridge" << false << QStringList{"10.77.0.121", "unknown", "unknown"} << none << Verdict::Refused
        << Field::Mac
        << "00:20:4A:42:00:21 (G4200 at 10.77.0.21) and the serial bridge 00:20:4A:41:00:21 (G4100 at 10.77.0.22) "
           "both end in 00:21"
        << "" << true;

    // Plausible but unusual: sent once confirmed.
    QTest::newRow("mask not contiguous") << ps << false << values("10.77.0.111", "255.0.255.0", "10.77.0.254") << none
                                         << Verdict::Questioned << Field::Netmask
                                         << "The new subnet mask \"255.0.255.0\" is not contiguous"
                                         << "10.77.0.111 255.0.255.0 10.77.0.254 DHCP off" << false;
    QTest::newRow("gateway outside the subnet")
        << ps << false << values("10.77.0.111", "255.255.255.0", "10.99.0.1") << none << Verdict::Questioned
        << Field::Gateway << "The new gateway \"10.99.0.1\" is outside the subnet 10.77.0.0/24 of the new address"
        << "10.77.0.111 255.255.255.0 10.99.0.1 DHCP off" << false;

    // What the user may not change.
    QTest::newRow("beamline asks for DHCP")
        << "beamline" << false << values("10.77.0.16") + QStringList{"dhcp"} << none << Verdict::Refused << Field::Dhcp
        << "02:4B:56:21:00:16 (G2100 at 10.77.0.16) takes no DHCP: only power supplies in normal mode do; nothing "
           "was sent"
        << "" << false;
    QTest::newRow("beamline in recovery, another address")
        << "beamline in recovery" << false << usual << none << Verdict::Refused << Field::Address
        << "02:4B:56:21:80:18 (G2180 at 10.77.0.18) is in recovery mode: its address, mask and gateway stay as they "
           "are; nothing was sent"
        << "" << false;

    // Rows: sent with DHCP off, the rules of the device's kind applied alike.
    QTest::newRow("row: power supply using DHCP")
        << "power supply using DHCP" << true << usual << none << Verdict::Send << Field::Device << "" << moved << false;
    // A row carries "NA" where the page gives "unknown". Neither is read as an address, since the
    // fixed values take their place.
    QTest::newRow("row: bridge with the mask it reports")
        << "xPort" << true << QStringList{"10.77.0.113", "NA", "NA"} << none << Verdict::Send << Field::Device << ""
        << "10.77.0.113 255.255.255.0 192.168.0.1 DHCP off" << true;
    // A row finding starts with the column's name and the quoted value, unlike the full sentence
    // that the page and set-ip show.
    QTest::newRow("row: address over 255")
        << "beamline" << true << values("10.77.0.300") << none << Verdict::Refused << Field::Address
        << "IP Address \"10.77.0.300\": not four numbers from 0 to 255 separated by dots"
        << "" << false;
    QTest::newRow("row: gateway 0.0.0.0")
        << "current transducer" << true << values("10.77.0.111", "255.255.255.0", "0.0.0.0") << none << Verdict::Refused
        << Field::Gateway << "Gateway \"0.0.0.0\": 0.0.0.0 cannot be sent to a device"
        << "" << false;
    QTest::newRow("row: loopback") << "beamline" << true << values("127.0.0.1") << none << Verdict::Refused
                                   << Field::Address
                                   << "IP Address \"127.0.0.1\": a loopback address (127.0.0.0/8), which no device "
                                      "can have"
                                   << "" << false;
    QTest::newRow("row: an address that a device outside the plan keeps")
        << "beamline" << true << values("10.77.0.19") << none << Verdict::Refused << Field::Address
        << "the IP Address 10.77.0.19 is the address of the device 02:4B:56:31:00:19, which the plan leaves where "
           "it is"
        << "" << false;
    // The transducer is listed as moving, so its address becomes free. Its MAC is in lower case
    // here and in upper case in the scan, so the match must not depend on case.
    QTest::newRow("row: an address that a device of the plan leaves")
        << "beamline" << true << values("10.77.0.19") << QStringList{"02:4b:56:31:00:19"} << Verdict::Send
        << Field::Device << ""
        << "10.77.0.19 255.255.255.0 10.77.0.254 DHCP off" << false;
    QTest::newRow("row: recovery device moved")
        << "power supply in recovery" << true << usual << none << Verdict::Refused << Field::Address
        << "IP Address \"10.77.0.111\": in recovery mode"
        << "" << false;
    QTest::newRow("row: gateway outside the subnet")
        << ps << true << values("10.77.0.111", "255.255.255.0", "10.99.0.1") << none << Verdict::Questioned
        << Field::Gateway << "Gateway \"10.99.0.1\": outside the subnet 10.77.0.0/24"
        << "10.77.0.111 255.255.255.0 10.99.0.1 DHCP off" << false;
    // The reverse of the "twin bridge" row: whichever of the two is the target, the other one is
    // named in the reason.
    QTest::newRow("row: bridge whose MAC ends like another bridge's")
        << "other twin bridge" << true << QStringList{"10.77.0.122", "NA", "NA"} << none << Verdict::Refused
        << Field::Mac << "the serial bridge 00:20:4A:42:00:21 ends in 00:21 as well"
        << "" << true;
}

// The columns "sent" and "bridgeMessage" are not fetched here because QTEST looks them up by name
// itself.
void TestReaddressPlan::plan() {
    QFETCH(QString, target);
    QFETCH(bool, asRow);
    QFETCH(QStringList, given);
    QFETCH(QStringList, moving);
    QFETCH(Verdict, verdict);
    QFETCH(Field, field);
    QFETCH(QString, why);

    const Device_t& device = scannedDevice(target);
    Readdress plan;
    if (asRow) {
        // The cells stand in the order of the table: family, serial number, MAC, address, mask,
        // gateway. The target's own MAC joins the moving list, since a row's device is itself part
        // of the plan.
        plan = planRowReaddress({device.group, device.serialNumber, device.mac, given.at(0), given.at(1), given.at(2)},
                                scanned(), moving << device.mac);
    } else {
        Requested requested;
        requested.ip = given.at(0);
        requested.netmask = given.at(1);
        requested.gateway = given.at(2);
        // value(3) yields an empty string for the usual list of three, where at(3) would be out of
        // range.
        requested.dhcp = given.value(3) == QLatin1String("dhcp");
        plan = planReaddress(device, requested, scanned());
    }

    // Compared first because the expected verdict selects which list of findings the code below
    // looks at.
    QCOMPARE(plan.verdict, verdict);
    // Stands before the early return so that refused plans are checked as well.
    QTEST(plan.bridgeAddressMessage, "bridgeMessage");
    if (verdict == Verdict::Send) {
        QVERIFY(plan.refusals.isEmpty() && plan.questions.isEmpty());
    } else {
        const QList<Finding>& findings = verdict == Verdict::Refused ? plan.refusals : plan.questions;
        QVERIFY(!findings.isEmpty());
        // Only the first finding is compared, so a row with several faults depends on the order in
        // which the planner reports them.
        QCOMPARE(findings.first().field, field);
        const QString text = asRow ? rowText(findings.first()) : findings.first().sentence;
        QVERIFY2(text.contains(why), qPrintable(text));
    }
    // A questioned plan goes on to the checks below, because it has to hold the same complete
    // values as one that needs no confirmation.
    if (plan.refused())
        return;

    QTEST(sentText(plan), "sent");
    QCOMPARE(plan.mac, device.mac);
    // For the power supply using DHCP, planned as a row, the device reports "1" and the plan has
    // DHCP off, so a change is expected. A device with "0" and a plan without DHCP gives no
    // change.
    QCOMPARE(plan.dhcpChanges, (device.dhcp == QLatin1String("1")) != plan.dhcp);
    // The direct copy goes to where the device answered the scan; rows are sent by broadcast only.
    QCOMPARE(plan.direct, asRow ? QHostAddress() : QHostAddress(addresses::ipv4Value(device.ip)));
    // Whatever the plan lets through, applyConfiguration takes.
    QCOMPARE(refusedValue(plan.mac, kCommandPort, plan.ip, plan.netmask, plan.gateway), RefusedValue::None);
    // The expected device is what a later scan should report: the address in its normalized text
    // and DHCP as "1" or "0", the same form as in the scan list.
    const Device_t expected = plan.expected(device);
    QCOMPARE(expected.ip, addresses::ipv4Text(plan.ip));
    QCOMPARE(expected.dhcp, plan.dhcp ? QStringLiteral("1") : QStringLiteral("0"));
}

// A plan row for a MAC that no device of the scan has is planned as it stands, with no bridge address message; a
// MAC that does not read is refused.
void TestReaddressPlan::rowsOfUnknownDevices() {
    // Family and serial number are empty, which does not stop the row: the MAC and the three
    // values are enough. The list of moving devices is left to its default.
    const Readdress stranger =
        planRowReaddress({"", "", "02:00:00:00:EE:01", "10.77.0.201", "255.255.255.0", "10.77.0.254"}, scanned());
    QCOMPARE(stranger.verdict, Verdict::Send);
    // There is no scanned DHCP setting to compare with, so the plan must not claim a change.
    QVERIFY(!stranger.dhcpChanges);
    QVERIFY(!stranger.bridgeAddressMessage);

    // Five bytes where a MAC has six; address, mask and gateway are fine, so the MAC is the first
    // and only thing to report.
    const Readdress unreadable =
        planRowReaddress({"", "", "02:00:00:00:EE", "10.77.0.201", "255.255.255.0", "10.77.0.254"}, scanned());
    QCOMPARE(unreadable.verdict, Verdict::Refused);
    // The row text quotes the value, while the bare reason compared next leaves it out.
    QCOMPARE(rowText(unreadable.refusals.first()), QStringLiteral("the MAC Address \"02:00:00:00:EE\" cannot be read"));
    QCOMPARE(unreadable.refusals.first().reason, QStringLiteral("the MAC address cannot be read"));
}

void TestReaddressPlan::directCopyGoesWhereTheDeviceAnswered_data() {
    QTest::addColumn<QString>("reported");
    QTest::addColumn<QString>("direct"); // empty: no direct copy
    QTest::newRow("plain") << "10.77.0.11"
                           << "10.77.0.11";
    // Leading zeros are decimal, as everywhere else: the system parser would read 8.63.0.1, a public address.
    QTest::newRow("zero-padded") << "010.077.000.001"
                                 << "10.77.0.1";
    QTest::newRow("zero-padded last field") << "10.77.0.011"
                                            << "10.77.0.11";
    // Classic address parsers take three fields and read 10.77.1 as 10.77.0.1. Here anything but
    // four fields means no direct copy.
    QTest::newRow("three fields") << "10.77.1"
                                  << "";
    QTest::newRow("placeholder") << "Unknown"
                                 << "";
}

// The direct copy goes to the address the device reported, read as its four decimal fields, or nowhere.
void TestReaddressPlan::directCopyGoesWhereTheDeviceAnswered() {
    QFETCH(QString, reported);
    QFETCH(QString, direct);
    // A copy, so that changing its address leaves the shared scan list as it is for other tests.
    Device_t target = scannedDevice(QStringLiteral("power supply"));
    target.ip = reported;
    Requested requested;
    requested.ip = QStringLiteral("10.77.0.111");
    // Mask and gateway repeat what the device reports, so the new address is all that is asked
    // for.
    requested.netmask = target.netmask;
    requested.gateway = target.gateway;
    // The scan holds just the altered device, so no other entry can collide with the request.
    const Readdress plan = planReaddress(target, requested, {target});
    // Sending is expected even when the reported address cannot be read. That costs the plan its
    // direct copy and nothing else.
    QCOMPARE(plan.verdict, Verdict::Send);
    QCOMPARE(plan.direct, direct.isEmpty() ? QHostAddress() : QHostAddress(direct));
}

// The planner needs no event loop or window, so the test runs without an application object.
QTEST_APPLESS_MAIN(TestReaddressPlan)
#include "tst_readdressplan.moc"

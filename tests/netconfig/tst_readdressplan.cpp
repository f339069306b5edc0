// The readdress plan: for each kind of device and what the user gives for it, what is refused (naming the value
// and why) or exactly what is sent. The page and set-ip give one device's values, the table and plans give rows.
#include "core/addresses.h"
#include "netconfig/changenetworkconfiguration.h"
#include "netconfig/readdressplan.h"

#include <QtTest>

using namespace netconfig;

Q_DECLARE_METATYPE(netconfig::Verdict)
Q_DECLARE_METATYPE(netconfig::Field)

namespace {

Device_t device(const char* code, const char* mac, const char* ip, const char* dhcp = "0") {
    Device_t d;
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

// The last scan: one device of each kind on 10.77.0.0/24.
const QList<Device_t>& scanned() {
    static const QList<Device_t> devices{
        device("1100", "02:4B:56:11:00:11", "10.77.0.11"), device("1100", "02:4B:56:11:00:12", "10.77.0.12", "1"),
        device("4100", "00:20:4A:41:00:13", "10.77.0.13"), device("4200", "00:20:4A:42:00:14", "10.77.0.14"),
        device("6100", "02:4B:56:61:00:15", "10.77.0.15"), device("2100", "02:4B:56:21:00:16", "10.77.0.16"),
        device("1F80", "02:4B:56:1F:80:17", "10.77.0.17"), device("2180", "02:4B:56:21:80:18", "10.77.0.18"),
        device("3100", "02:4B:56:31:00:19", "10.77.0.19"),
    };
    return devices;
}

const Device_t& scannedDevice(const QString& code, bool dhcp = false) {
    for (const Device_t& d : scanned()) {
        if (d.code == code && (d.dhcp == QLatin1String("1")) == dhcp)
            return d;
    }
    qFatal("no %s in the scan", qPrintable(code));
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
};

void TestReaddressPlan::plan_data() {
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("dhcpNow");      // the scanned device uses DHCP
    QTest::addColumn<bool>("asRow");        // a row of the table or a plan rather than the page or set-ip
    QTest::addColumn<QStringList>("given"); // address, mask, gateway, and "dhcp" to ask for it
    QTest::addColumn<Verdict>("verdict");
    QTest::addColumn<Field>("field"); // of the first refusal or question
    QTest::addColumn<QString>("why"); // part of its sentence (page, set-ip) or of its row text (table, plan)
    QTest::addColumn<QString>("sent");
    QTest::addColumn<bool>("bridgeMessage");

    const QStringList usual{"10.77.0.111", "255.255.255.0", "10.77.0.254"};
    const QString moved = QStringLiteral("10.77.0.111 255.255.255.0 10.77.0.254 DHCP off");

    QTest::newRow("power supply, new address")
        << "1100" << false << false << usual << Verdict::Send << Field::Device << "" << moved << true;
    QTest::newRow("power supply, DHCP on")
        << "1100" << false << false << QStringList{"10.77.0.11", "255.255.255.0", "10.77.0.254", "dhcp"}
        << Verdict::Send << Field::Device << ""
        << "10.77.0.11 255.255.255.0 10.77.0.254 DHCP on" << true;
    QTest::newRow("power supply, zero-padded address sent as its value")
        << "1100" << false << false << QStringList{"010.077.000.111", "255.255.255.0", "10.77.0.254"} << Verdict::Send
        << Field::Device << "" << moved << true;
    QTest::newRow("power supply, letters for the address")
        << "1100" << false << false << QStringList{"abc", "255.255.255.0", "10.77.0.254"} << Verdict::Refused
        << Field::Address << "Nothing was sent: the new IP address \"abc\" is not a usable IPv4 address."
        << "" << true;
    QTest::newRow("power supply, mask of all ones")
        << "1100" << false << false << QStringList{"10.77.0.111", "255.255.255.255", "10.77.0.254"} << Verdict::Refused
        << Field::Netmask << "the new subnet mask \"255.255.255.255\" is not a usable IPv4 mask"
        << "" << true;
    QTest::newRow("power supply, empty gateway")
        << "1100" << false << false << QStringList{"10.77.0.111", "255.255.255.0", ""} << Verdict::Refused
        << Field::Gateway << "the new gateway \"\""
        << "" << true;
    QTest::newRow("power supply, mask 255.255.255.254 is usable")
        << "1100" << false << false << QStringList{"10.77.0.111", "255.255.255.254", "10.77.0.254"} << Verdict::Send
        << Field::Device << ""
        << "10.77.0.111 255.255.255.254 10.77.0.254 DHCP off" << true;

    QTest::newRow("beamline, DHCP asked")
        << "2100" << false << false << QStringList{"10.77.0.16", "255.255.255.0", "10.77.0.254", "dhcp"}
        << Verdict::Refused << Field::Dhcp
        << "02:4B:56:21:00:16 (G2100 at 10.77.0.16) takes no DHCP: only power supplies in "
           "normal mode do; nothing was sent"
        << "" << true;
    QTest::newRow("current transducer, new address")
        << "3100" << false << false << usual << Verdict::Send << Field::Device << "" << moved << true;

    QTest::newRow("xPort bridge, mask and gateway fixed")
        << "4100" << false << false << QStringList{"10.77.0.113", "unknown", "unknown"} << Verdict::Send
        << Field::Device << ""
        << "10.77.0.113 255.255.255.0 192.168.0.1 DHCP off" << true;
    QTest::newRow("LUMA-DRIVER bridge, a mask given is not sent")
        << "4200" << false << false << QStringList{"10.77.0.114", "255.255.0.0", "10.77.0.1"} << Verdict::Send
        << Field::Device << ""
        << "10.77.0.114 255.255.255.0 192.168.0.1 DHCP off" << true;
    QTest::newRow("bridge, no address") << "4200" << false << false << QStringList{"", "unknown", "unknown"}
                                        << Verdict::Refused << Field::Address << "the new IP address \"\""
                                        << "" << true;
    QTest::newRow("GPIO tester, mask and gateway fixed")
        << "6100" << false << false << QStringList{"10.77.0.115", "unknown", "unknown"} << Verdict::Send
        << Field::Device << ""
        << "10.77.0.115 255.255.255.0 192.168.0.1 DHCP off" << true;

    QTest::newRow("power supply in recovery, its own values")
        << "1F80" << false << false << QStringList{"10.77.0.17", "255.255.255.0", "10.77.0.254"} << Verdict::Send
        << Field::Device << ""
        << "10.77.0.17 255.255.255.0 10.77.0.254 DHCP off" << true;
    QTest::newRow("beamline in recovery, another address")
        << "2180" << false << false << usual << Verdict::Refused << Field::Device
        << "02:4B:56:21:80:18 (G2180 at 10.77.0.18) is in recovery mode: its address, mask and gateway stay as they "
           "are; nothing was sent"
        << "" << true;

    // Rows are sent as given, always with DHCP off.
    QTest::newRow("row: power supply using DHCP")
        << "1100" << true << true << usual << Verdict::Send << Field::Device << "" << moved << true;
    QTest::newRow("row: address over 255")
        << "2100" << false << true << QStringList{"10.77.0.300", "255.255.255.0", "10.77.0.1"} << Verdict::Refused
        << Field::Address << "IP Address \"10.77.0.300\": not four numbers from 0 to 255 separated by dots"
        << "" << true;
    QTest::newRow("row: gateway 0.0.0.0")
        << "3100" << false << true << QStringList{"10.77.0.111", "255.255.255.0", "0.0.0.0"} << Verdict::Refused
        << Field::Gateway << "Gateway \"0.0.0.0\": 0.0.0.0 cannot be sent to a device"
        << "" << true;
}

void TestReaddressPlan::plan() {
    QFETCH(QString, code);
    QFETCH(bool, dhcpNow);
    QFETCH(bool, asRow);
    QFETCH(QStringList, given);
    QFETCH(Verdict, verdict);
    QFETCH(Field, field);
    QFETCH(QString, why);

    const Device_t& target = scannedDevice(code, dhcpNow);
    Readdress plan;
    if (asRow) {
        plan = planRowReaddress({target.group, target.serialNumber, target.mac, given.at(0), given.at(1), given.at(2)},
                                scanned(), {target.mac});
    } else {
        Requested requested;
        requested.ip = given.at(0);
        requested.netmask = given.at(1);
        requested.gateway = given.at(2);
        requested.dhcp = given.value(3) == QLatin1String("dhcp");
        plan = planReaddress(target, requested, scanned());
    }

    const QList<Finding>& findings = verdict == Verdict::Refused ? plan.refusals : plan.questions;
    QCOMPARE(plan.verdict, verdict);
    if (verdict == Verdict::Send) {
        QVERIFY(plan.refusals.isEmpty() && plan.questions.isEmpty());
    } else {
        QVERIFY(!findings.isEmpty());
        QCOMPARE(findings.first().field, field);
        const QString text = asRow ? rowText(findings.first()) : findings.first().sentence;
        QVERIFY2(text.contains(why), qPrintable(text));
    }
    if (plan.refused())
        return;

    QTEST(sentText(plan), "sent");
    QTEST(plan.bridgeAddressMessage, "bridgeMessage");
    QCOMPARE(plan.mac, target.mac);
    QCOMPARE(plan.dhcpChanges, dhcpNow != plan.dhcp);
    // The direct copy goes to where the device answered the scan; rows are sent by broadcast only.
    QCOMPARE(plan.direct, asRow ? QHostAddress() : QHostAddress(target.ip));
    // Whatever the plan lets through, applyConfiguration takes.
    QCOMPARE(refusedValue(plan.mac, kCommandPort, plan.ip, plan.netmask, plan.gateway), RefusedValue::None);
    const Device_t expected = plan.expected(target);
    QCOMPARE(expected.ip, addresses::ipv4Text(plan.ip));
    QCOMPARE(expected.dhcp, plan.dhcp ? QStringLiteral("1") : QStringLiteral("0"));
}

// A plan row for a MAC that no device of the scan has is planned as it stands; a MAC that does not read is refused.
void TestReaddressPlan::rowsOfUnknownDevices() {
    const Readdress stranger =
        planRowReaddress({"", "", "02:00:00:00:EE:01", "10.77.0.201", "255.255.255.0", "10.77.0.254"}, scanned());
    QCOMPARE(stranger.verdict, Verdict::Send);
    QVERIFY(!stranger.dhcpChanges);

    const Readdress unreadable =
        planRowReaddress({"", "", "02:00:00:00:EE", "10.77.0.201", "255.255.255.0", "10.77.0.254"}, scanned());
    QCOMPARE(unreadable.verdict, Verdict::Refused);
    QCOMPARE(rowText(unreadable.refusals.first()), QStringLiteral("the MAC Address \"02:00:00:00:EE\" cannot be read"));
    QCOMPARE(unreadable.refusals.first().reason, QStringLiteral("the MAC address cannot be read"));
}

QTEST_APPLESS_MAIN(TestReaddressPlan)
#include "tst_readdressplan.moc"

/*
 * Checks the address arithmetic behind a scan: expanding a start and an end address into the list
 * of hosts to ask, and working out the broadcast address of an interface. Each test slot takes its
 * rows from the slot of the same name ending in _data, which Qt Test runs first. Nothing is sent,
 * so neither a network nor an application object is needed.
 */
#include "discovery/addressrange.h"
#include "discovery/client.h"

#include <QTest>

using namespace discovery;

class TestAddressRange : public QObject {
    Q_OBJECT

private slots:
    void range_data();
    void range();
    void directedBroadcastOfInterface_data();
    void directedBroadcastOfInterface();
};

// The rows pin down which addresses are dropped: a start ending in .0, and the .255 of the block
// the start lies in. Later blocks keep both. fullSize is the count before the limit of 65536
// applies, and truncated tells whether that limit cut the list.
void TestAddressRange::range_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<int>("count");
    QTest::addColumn<QStringList>("included");
    QTest::addColumn<QStringList>("excluded");
    QTest::addColumn<bool>("truncated");
    QTest::addColumn<quint64>("fullSize");

    QTest::newRow("default range") << "192.168.0.1"
                                   << "192.168.0.254" << 254 << QStringList{"192.168.0.1", "192.168.0.254"}
                                   << QStringList{"192.168.0.0", "192.168.0.255"} << false << quint64(254);
    QTest::newRow("whole /24 skips .0 and .255")
        << "192.168.0.0"
        << "192.168.0.255" << 254 << QStringList{"192.168.0.1", "192.168.0.254"}
        << QStringList{"192.168.0.0", "192.168.0.255"} << false << quint64(254);
    QTest::newRow("across blocks keeps later .0")
        << "192.168.0.10"
        << "192.168.1.10" << 256 << QStringList{"192.168.0.10", "192.168.1.0", "192.168.1.10"}
        << QStringList{"192.168.0.255", "192.168.0.9"} << false << quint64(256);
    QTest::newRow("across blocks keeps later .255")
        << "192.168.0.10"
        << "192.168.2.0" << 502 << QStringList{"192.168.1.0", "192.168.1.255", "192.168.2.0"}
        << QStringList{"192.168.0.255"} << false << quint64(502);
    QTest::newRow("one address") << "10.0.0.7"
                                 << "10.0.0.7" << 1 << QStringList{"10.0.0.7"} << QStringList{} << false << quint64(1);
    QTest::newRow("one address ending in .0")
        << "10.0.0.0"
        << "10.0.0.0" << 0 << QStringList{} << QStringList{} << false << quint64(0);
    QTest::newRow("one address ending in .255")
        << "10.0.0.255"
        << "10.0.0.255" << 0 << QStringList{} << QStringList{} << false << quint64(0);
    QTest::newRow("start after end") << "192.168.0.5"
                                     << "192.168.0.4" << 0 << QStringList{} << QStringList{} << false << quint64(0);
    QTest::newRow("IPv6 start") << "::1"
                                << "192.168.0.4" << 0 << QStringList{} << QStringList{} << false << quint64(0);
    QTest::newRow("invalid end") << "192.168.0.1"
                                 << "300.1.1.1" << 0 << QStringList{} << QStringList{} << false << quint64(0);
    // The end is the largest 32-bit value, where a 32-bit counter stepping past it would wrap to
    // 0.
    QTest::newRow("ends at the top address")
        << "255.255.255.250"
        << "255.255.255.255" << 5 << QStringList{"255.255.255.250", "255.255.255.254"} << QStringList{"255.255.255.255"}
        << false << quint64(5);
    QTest::newRow("exactly the limit") << "10.0.0.1"
                                       << "10.1.0.1" << 65536 << QStringList{"10.1.0.1", "10.0.1.0"}
                                       << QStringList{"10.0.0.255"} << false << quint64(65536);
    QTest::newRow("one over the limit") << "10.0.0.1"
                                        << "10.1.0.2" << 65536 << QStringList{"10.1.0.1"} << QStringList{"10.1.0.2"}
                                        << true << quint64(65537);
    QTest::newRow("a /8 is cut") << "10.0.0.0"
                                 << "10.255.255.255" << 65536 << QStringList{"10.0.0.1", "10.1.0.1"}
                                 << QStringList{"10.1.0.2", "10.255.255.254"} << true << quint64((1u << 24) - 2);
    // The sum needs 64 bits: 0xFFFFFFFF + 1 would be 0 in 32 bits.
    QTest::newRow("everything") << "0.0.0.0"
                                << "255.255.255.255" << 65536 << QStringList{"0.0.0.1"} << QStringList{"0.0.0.0"}
                                << true << quint64(0xFFFFFFFFull + 1 - 2);
}

void TestAddressRange::range() {
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(int, count);
    QFETCH(QStringList, included);
    QFETCH(QStringList, excluded);
    QFETCH(bool, truncated);
    QFETCH(quint64, fullSize);

    // Starts with the wrong value, so the check below fails if the call leaves the flag untouched.
    bool cut = !truncated;
    const QList<QHostAddress> addresses = Client::addressRange(QHostAddress(start), QHostAddress(end), &cut);
    QCOMPARE(addresses.size(), count);
    QCOMPARE(cut, truncated);
    QCOMPARE(Client::addressRangeSize(QHostAddress(start), QHostAddress(end)), fullSize);
    QCOMPARE(Client::addressRange(QHostAddress(start), QHostAddress(end)), addresses);
    // Strictly ascending order also rules out duplicates.
    for (qsizetype i = 1; i < addresses.size(); ++i)
        QVERIFY(addresses.at(i - 1).toIPv4Address() < addresses.at(i).toIPv4Address());
    for (const QString& address : std::as_const(included))
        QVERIFY2(addresses.contains(QHostAddress(address)), qPrintable(address));
    for (const QString& address : std::as_const(excluded))
        QVERIFY2(!addresses.contains(QHostAddress(address)), qPrintable(address));
}

void TestAddressRange::directedBroadcastOfInterface_data() {
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("netmask");
    QTest::addColumn<QString>("broadcast");
    QTest::newRow("/24") << "192.168.1.37"
                         << "255.255.255.0"
                         << "192.168.1.255";
    QTest::newRow("/8") << "10.1.2.3"
                        << "255.0.0.0"
                        << "10.255.255.255";
    // The mask ends inside the third octet: its host bits are 15, and 5 | 15 gives 15.
    QTest::newRow("/20") << "172.16.5.4"
                         << "255.255.240.0"
                         << "172.16.15.255";
    QTest::newRow("/32") << "10.9.8.7"
                         << "255.255.255.255"
                         << "10.9.8.7";
    QTest::newRow("/0") << "10.9.8.7"
                        << "0.0.0.0"
                        << "255.255.255.255";
}

void TestAddressRange::directedBroadcastOfInterface() {
    QFETCH(QString, ip);
    QFETCH(QString, netmask);
    QFETCH(QString, broadcast);
    QCOMPARE(directedBroadcast(QHostAddress(ip), QHostAddress(netmask)), QHostAddress(broadcast));
}

QTEST_APPLESS_MAIN(TestAddressRange)
#include "tst_addressrange.moc"

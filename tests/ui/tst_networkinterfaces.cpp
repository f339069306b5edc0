/*
 * Checks the list of network interfaces a user can tick, from the host query through the merge
 * with earlier choices to the dialog that edits them. Entries from the host or made up by a test
 * go into the dialog through fillInterfaceTable, and come back through signalUpdateNetworkList
 * when the save button is clicked. The merge and the dialog's own behaviour are tested with
 * made-up entries, so those results do not depend on the machine's real interfaces. The temporary
 * home is set up once, before any dialog is built.
 */
#include "netconfig/hostinterfaces.h"
#include "ui/networkinterfaces.h"
#include "uitestenv.h"

#include <QCheckBox>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

// The netmask is the same for each entry, so entries differ only in name, address and tick. The
// tick defaults to on, which is also what the host query must return.
interfaces_t entry(const char* name, const char* ip, bool selected = true) {
    return {QString::fromLatin1(name), QString::fromLatin1(ip), QStringLiteral("255.255.255.0"), selected};
}

// The tick is a check box set as a cell widget in column 0, not a table item. Call this only for a
// row that fillInterfaceTable has made: any other row gives null.
QCheckBox* rowBox(NetworkInterfaces& dialog, int row) {
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("tableInterfaces"));
    return qobject_cast<QCheckBox*>(table->cellWidget(row, 0));
}

} // namespace

class TestNetworkInterfaces : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void hostEntriesAreIpv4WithoutLoopback();
    void choicesSurviveARefreshByName();
    void tableShowsTheList();
    void applyReportsTheTicks();
    void cancelLeavesTheChoices();

private:
    // A member, so the directory lasts for all tests; QTemporaryDir removes it when the test
    // object is destroyed.
    QTemporaryDir home;
};

void TestNetworkInterfaces::initTestCase() {
    useTemporaryHome(home);
}

void TestNetworkInterfaces::hostEntriesAreIpv4WithoutLoopback() {
    const QList<interfaces_t> entries = netconfig::hostInterfaceEntries();
    // The list may be empty on a host with only loopback; the loop then checks nothing and the
    // comparison at the end still runs.
    for (const interfaces_t& e : entries) {
        QHostAddress address;
        QVERIFY(address.setAddress(e.ip));
        QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
        QVERIFY(e.ip != QLatin1String("127.0.0.1") && e.ip != QLatin1String("0.0.0.0"));
        QVERIFY(QHostAddress(e.netmask).protocol() == QAbstractSocket::IPv4Protocol);
        QVERIFY(e.selected);
    }
    // A new holder has no earlier choices to carry over, so its refresh must give exactly what the
    // host query gave.
    NetworkInterfaces holder;
    holder.refreshInterfaces();
    QCOMPARE(holder.interfaceList, entries);
}

void TestNetworkInterfaces::choicesSurviveARefreshByName() {
    // eth0 is listed twice with opposite ticks to show which one wins, and gone0 has no fresh
    // counterpart, so it must not come back.
    const QList<interfaces_t> old{entry("eth0", "10.0.0.1", false), entry("eth0", "10.0.1.1", true),
                                  entry("wlan0", "192.168.1.5", false), entry("gone0", "172.16.0.1", false)};
    // All fresh entries start ticked, so a false in the result can only come from the old list.
    // wlan0 has a new address, docker0 is a new name and ETH0 differs from eth0 only in case.
    const QList<interfaces_t> fresh{entry("eth0", "10.0.0.1"), entry("eth0", "10.0.1.1"),
                                    entry("docker0", "172.17.0.1"), entry("wlan0", "192.168.1.7"),
                                    entry("ETH0", "10.9.9.9")};
    const QList<interfaces_t> kept = netconfig::keepChoicesByName(fresh, old);
    QCOMPARE(kept.size(), fresh.size());
    QList<bool> ticks;
    for (const interfaces_t& e : kept)
        ticks << e.selected;
    // Both eth0 addresses take the first old eth0 entry's tick; new names and other spellings are ticked.
    QCOMPARE(ticks, (QList<bool>{false, false, true, false, true}));
    // Only the tick is carried over: wlan0 keeps its fresh address, not the old 192.168.1.5.
    QCOMPARE(kept.at(3).ip, QStringLiteral("192.168.1.7"));
}

void TestNetworkInterfaces::tableShowsTheList() {
    NetworkInterfaces dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Network Interfaces"));
    QCOMPARE(dialog.width(), 600);
    QCOMPARE(dialog.minimumWidth(), 600);
    QCOMPARE(dialog.maximumWidth(), 600);
    QVERIFY(!dialog.windowIcon().isNull());
    const QList<interfaces_t> list{entry("eth0", "10.0.0.1", true), entry("wlan0", "192.168.1.5", false)};
    dialog.fillInterfaceTable(list);
    QCOMPARE(dialog.interfaceList, list);
    auto* table = dialog.findChild<QTableWidget*>(QStringLiteral("tableInterfaces"));
    QCOMPARE(table->rowCount(), 2);
    // Column 0 belongs to the check box, so name, address and netmask are in columns 1 to 3.
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("wlan0"));
    QCOMPARE(table->item(1, 2)->text(), QStringLiteral("192.168.1.5"));
    QCOMPARE(table->item(1, 3)->text(), QStringLiteral("255.255.255.0"));
    QCOMPARE(table->item(1, 1)->textAlignment(), int(Qt::AlignCenter));
    QVERIFY(rowBox(dialog, 0)->isChecked());
    QVERIFY(!rowBox(dialog, 1)->isChecked());
    // Filling again must replace the rows: appending would give three here.
    dialog.fillInterfaceTable({entry("eth1", "10.0.0.2")});
    QCOMPARE(table->rowCount(), 1);
}

void TestNetworkInterfaces::applyReportsTheTicks() {
    NetworkInterfaces holder;
    holder.interfaceList = {entry("eth0", "10.0.0.1"), entry("wlan0", "192.168.1.5")};

    NetworkInterfaces dialog;
    // Both objects live in one thread, so the lambda runs inside click() and the holder is up to
    // date when the checks below read it.
    QObject::connect(&dialog, &NetworkInterfaces::signalUpdateNetworkList, &holder,
                     [&holder](QList<interfaces_t> list) { holder.interfaceList = list; });
    QSignalSpy applied(&dialog, &NetworkInterfaces::signalUpdateNetworkList);
    dialog.fillInterfaceTable(holder.interfaceList);
    // This changes only the widget; the holder's list keeps eth0 ticked until the signal arrives.
    rowBox(dialog, 0)->setChecked(false);
    dialog.findChild<QPushButton*>(QStringLiteral("saveNetworksBtn"))->click();
    QCOMPARE(applied.count(), 1);
    QVERIFY(!holder.interfaceList.at(0).selected);
    QVERIFY(holder.interfaceList.at(1).selected);

    // The next refresh keeps eth0 unticked.
    const QList<interfaces_t> refreshed =
        netconfig::keepChoicesByName({entry("eth0", "10.0.0.1"), entry("wlan0", "192.168.1.5")}, holder.interfaceList);
    QVERIFY(!refreshed.at(0).selected);
    QVERIFY(refreshed.at(1).selected);
}

void TestNetworkInterfaces::cancelLeavesTheChoices() {
    NetworkInterfaces dialog;
    QSignalSpy applied(&dialog, &NetworkInterfaces::signalUpdateNetworkList);
    QSignalSpy closed(&dialog, &NetworkInterfaces::signalClose);
    const QList<interfaces_t> list{entry("eth0", "10.0.0.1")};
    dialog.fillInterfaceTable(list);
    rowBox(dialog, 0)->setChecked(false);
    dialog.findChild<QPushButton*>(QStringLiteral("cancelBtn"))->click();
    QCOMPARE(closed.count(), 1);
    QCOMPARE(applied.count(), 0);
    // The list still has eth0 ticked, so unticking a box must not write through to interfaceList
    // before it is applied.
    QCOMPARE(dialog.interfaceList, list);
}

QTEST_MAIN(TestNetworkInterfaces)
#include "tst_networkinterfaces.moc"

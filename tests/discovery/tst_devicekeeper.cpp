#include "devicekeeper.h"
#include "replydecoder.h"

#include <QTest>

using namespace discovery;

namespace {

Device_t device(const QString& mac, int n) {
    Device_t d;
    d.mac = mac;
    d.moduleId = QString::number(n);
    return d;
}

} // namespace

class TestDeviceKeeper : public QObject {
    Q_OBJECT

private slots:
    void keepsWhatDuplicateRemovalKeeps_data();
    void keepsWhatDuplicateRemovalKeeps();
    void capCountsTheRest();
    void limitCutsAndCounts();
};

void TestDeviceKeeper::keepsWhatDuplicateRemovalKeeps_data() {
    QTest::addColumn<QStringList>("macs");
    QTest::newRow("mixed") << QStringList{"AA", "BB", "AA", "", "AA", "", "aa", "BB"};
    QTest::newRow("back-to-back copies") << QStringList{"AA", "AA", "AA", "BB", "BB", "AA"};
    QTest::newRow("one MAC over and over") << QStringList(5000, QStringLiteral("02:00:00:00:00:01"));
}

void TestDeviceKeeper::keepsWhatDuplicateRemovalKeeps() {
    // Keeping replies as they come gives the list that removing duplicates afterwards gives.
    QFETCH(QStringList, macs);
    QList<Device_t> all;
    QList<Device_t> kept;
    DeviceKeeper keeper;
    for (int i = 0; i < macs.size(); ++i) {
        all.append(device(macs.at(i), i));
        keeper.keep(kept, device(macs.at(i), i));
    }
    removeDuplicates(all);
    QCOMPARE(kept, all);
    QCOMPARE(keeper.dropped(), 0);
}

void TestDeviceKeeper::capCountsTheRest() {
    DeviceKeeper keeper(3);
    QList<Device_t> kept;
    const QStringList macs{"A", "B", "A", "C", "D", "B", "E", "D"};
    QList<bool> appended;
    for (int i = 0; i < macs.size(); ++i)
        appended.append(keeper.keep(kept, device(macs.at(i), i)));
    QCOMPARE(appended, (QList<bool>{true, true, false, true, false, false, false, false}));
    QCOMPARE(kept.size(), 3);
    // D, E and D again came after the cap; the copies of A and B are duplicates, not losses.
    QCOMPARE(keeper.dropped(), 3);

    keeper.clear();
    kept.clear();
    QVERIFY(keeper.keep(kept, device(QStringLiteral("A"), 0)));
    QCOMPARE(keeper.dropped(), 0);
}

void TestDeviceKeeper::limitCutsAndCounts() {
    DeviceKeeper keeper(2);
    QList<Device_t> devices{device("A", 0), device("B", 1), device("C", 2), device("D", 3)};
    keeper.countDropped(5);
    keeper.limit(devices);
    QCOMPARE(devices.size(), 2);
    QCOMPARE(devices.last().mac, QStringLiteral("B"));
    QCOMPARE(keeper.dropped(), 7);
    keeper.limit(devices);
    QCOMPARE(keeper.dropped(), 7);
    QCOMPARE(DeviceKeeper().cap(), 65536);
}

QTEST_APPLESS_MAIN(TestDeviceKeeper)
#include "tst_devicekeeper.moc"

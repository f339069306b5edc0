#include "discovery/devicekeeper.h"
#include "discovery/replydecoder.h"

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
    void budgetCountsTheRest();
    void limitCutsAndCounts_data();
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

void TestDeviceKeeper::budgetCountsTheRest() {
    // Replies with many extra properties reach the memory budget long before the cap.
    Device_t heavy = device(QStringLiteral("0"), 0);
    for (int i = 0; i < 150; ++i)
        heavy.extraInfo.append({{QStringLiteral("P%1").arg(i), QStringLiteral("v")}});
    const qint64 size = approximateSize(heavy);
    QVERIFY(size > 150 * 200);
    QVERIFY(approximateSize(device(QStringLiteral("02:00:00:00:00:01"), 1)) < 1024);

    DeviceKeeper keeper(1000, 3 * size);
    QList<Device_t> kept;
    for (int i = 0; i < 10; ++i) {
        heavy.mac = QString::number(i);
        keeper.keep(kept, heavy);
    }
    QCOMPARE(kept.size(), 3);
    QCOMPARE(keeper.dropped(), 7);
    keeper.clear();
    kept.clear();
    QVERIFY(keeper.keep(kept, heavy));
}

void TestDeviceKeeper::limitCutsAndCounts_data() {
    QTest::addColumn<int>("replies"); // how many of A-E are replies; the rest are bridges
    QTest::addColumn<QString>("kept");
    QTest::newRow("replies give way to the bridges") << 3 << "ADE";
    QTest::newRow("all replies") << 5 << "ABC";
    QTest::newRow("more bridges than the cap") << 1 << "BCD";
    QTest::newRow("all bridges") << 0 << "ABC";
}

void TestDeviceKeeper::limitCutsAndCounts() {
    QFETCH(int, replies);
    QFETCH(QString, kept);
    DeviceKeeper keeper(3);
    QList<Device_t> devices;
    for (int i = 0; i < 5; ++i)
        devices.append(device(QString(QLatin1Char(char('A' + i))), i));
    keeper.countDropped(5);
    keeper.limit(devices, replies);
    QString macs;
    for (const Device_t& d : std::as_const(devices))
        macs += d.mac;
    QCOMPARE(macs, kept);
    QCOMPARE(keeper.dropped(), 7);
    keeper.limit(devices, replies);
    QCOMPARE(keeper.dropped(), 7);
    QCOMPARE(DeviceKeeper().cap(), 65536);
}

QTEST_APPLESS_MAIN(TestDeviceKeeper)
#include "tst_devicekeeper.moc"

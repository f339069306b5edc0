/*
 * Checks that a device's numbered fields line up with the tables of column keys, labels, families
 * and brands. A number outside the range gives a null pointer from field() but an empty string
 * from a table, so only the field result must be tested before it is dereferenced.
 */
#include "core/constants.h"
#include "core/records.h"

#include <QTest>

class TestRecords : public QObject {
    Q_OBJECT

private slots:
    void defaultDeviceIsEmpty() {
        const Device_t device;
        for (int i = 0; i < Device_t::fieldCount; ++i)
            QVERIFY(device.field(i)->isEmpty());
        QVERIFY(device.extraInfo.isEmpty());
        // 12 is one past the last column key and -1 lies before the first, so both ends are
        // covered.
        QCOMPARE(device.field(12), nullptr);
        QCOMPARE(device.field(-1), nullptr);
    }

    // The JSON reply and the information page rely on field i matching column key i.
    void fieldsFollowColumnKeys() {
        Device_t device;
        device.code = QStringLiteral("c");
        device.moduleId = QStringLiteral("i");
        device.dhcp = QStringLiteral("d");
        QCOMPARE(*device.field(0), QStringLiteral("c"));
        QCOMPARE(*device.field(1), QStringLiteral("i"));
        QCOMPARE(*device.field(11), QStringLiteral("d"));
        QCOMPARE(columnKeys[0], QStringLiteral("CODE"));
        QCOMPARE(columnKeys[11], QStringLiteral("DHCP"));
        QCOMPARE(infoLabels[9], QStringLiteral("SubnetMask:"));
    }

    void missingKeysGiveEmptyText_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("12") << 12;
        QTest::newRow("-1") << -1;
        // A valid column and label number, but not a family or brand, hence the exception in the
        // test.
        QTest::newRow("5") << 5;
    }

    void missingKeysGiveEmptyText() {
        QFETCH(int, key);
        QVERIFY(familyNames[key].isEmpty());
        QVERIFY(brandNames[key].isEmpty());
        QVERIFY(brandIconSuffixes[key].isEmpty());
        if (key != 5) {
            QVERIFY(columnKeys[key].isEmpty());
            QVERIFY(infoLabels[key].isEmpty());
        }
    }

    void tablesHoldTheirEntries() {
        // Runs after the lookups of missing keys, so the sizes also show that those lookups added
        // no entries.
        QCOMPARE(familyNames.size(), 4);
        QCOMPARE(familyNames[3], QStringLiteral("MIRAvox Tools"));
        QCOMPARE(columnKeys.size(), 12);
        QCOMPARE(infoLabels.size(), 12);
        QCOMPARE(brandNames[0], QString());
        QCOMPARE(brandNames[4], QStringLiteral("LUMIFERRAX"));
        QCOMPARE(brandIconSuffixes[2], QStringLiteral("_vo.png"));
    }
};

QTEST_GUILESS_MAIN(TestRecords)
#include "tst_records.moc"

/*
 * Checks the rules on which devices may be updated together, by comparing the whole text of the
 * refusal, where an empty text means allowed. batchProblem judges a complete list, while
 * joinProblem judges one candidate against the devices already chosen. Both follow the same rules:
 * one model per batch, a serial-bridge device alone, no current transducers. mayJoin gives the yes
 * or no form and is held to the same verdict as joinProblem.
 */
#include "firmware/batchrules.h"

#include <QtTest>

namespace {

// n tells the devices apart in the expected messages: device("1100", 2) has a MAC ending in 02 and
// the address 10.77.0.2. Keep n between 1 and 99, since the MAC has room for two digits, written
// in decimal.
Device_t device(const char* code, int n) {
    Device_t d;
    d.code = QString::fromLatin1(code);
    d.mac = QStringLiteral("02:00:00:00:00:%1").arg(n, 2, 10, QLatin1Char('0'));
    d.ip = QStringLiteral("10.77.0.%1").arg(n);
    return d;
}

} // namespace

// The batch rules of the window's check boxes and of the command line's device lists.
class TestBatchRules : public QObject {
    Q_OBJECT

private slots:
    void batches_data() {
        QTest::addColumn<QList<Device_t>>("devices");
        QTest::addColumn<QString>("problem");
        QTest::newRow("one power supply") << QList<Device_t>{device("1100", 1)} << "";
        QTest::newRow("three of one model")
            << QList<Device_t>{device("1100", 1), device("1100", 2), device("1100", 3)} << "";
        QTest::newRow("a bridge alone") << QList<Device_t>{device("4200", 1)} << "";
        // The message names the first device and the one that differs from it. In the row after
        // this one that is the first and the third, because the second has the same model.
        QTest::newRow("two models") << QList<Device_t>{device("1100", 1), device("1200", 2)}
                                    << "A batch holds devices of one model only: 02:00:00:00:00:01 (10.77.0.1, 1100) "
                                       "and 02:00:00:00:00:02 (10.77.0.2, 1200) differ.";
        // Models that share their first digits are still other models.
        QTest::newRow("two beamline variants")
            << QList<Device_t>{device("2101", 1), device("2101", 2), device("2127", 3)}
            << "A batch holds devices of one model only: 02:00:00:00:00:01 (10.77.0.1, 2101) and 02:00:00:00:00:03 "
               "(10.77.0.3, 2127) differ.";
        // The four-digit code decides, not the name shown for it.
        QTest::newRow("two models of one name") << QList<Device_t>{device("2100", 1), device("2140", 2)}
                                                << "A batch holds devices of one model only: 02:00:00:00:00:01 "
                                                   "(10.77.0.1, 2100) and 02:00:00:00:00:02 (10.77.0.2, 2140) differ.";
        QTest::newRow("a code the catalog does not know")
            << QList<Device_t>{device("2100", 1), device("2145", 2)}
            << "A batch holds devices of one model only: 02:00:00:00:00:01 (10.77.0.1, 2100) and 02:00:00:00:00:02 "
               "(10.77.0.2, 2145) differ.";
        // The models are equal, so only the rule for bridges can refuse this batch.
        QTest::newRow("two bridges of one model")
            << QList<Device_t>{device("4200", 1), device("4200", 2)}
            << "A serial-bridge device is updated alone: 02:00:00:00:00:01 (10.77.0.1, 4200) cannot share its batch.";
        QTest::newRow("a current transducer")
            << QList<Device_t>{device("3100", 1)}
            << "ERROR: Current Transdurers are not supported! 02:00:00:00:00:01 (10.77.0.1, 3100) cannot be updated.";
    }

    void batches() {
        QFETCH(QList<Device_t>, devices);
        // QTEST fetches the expected value from the named column itself, so problem needs no
        // QFETCH here.
        QTEST(firmware::batchProblem(devices), "problem");
    }

    // The firmware page's check boxes: which device may still be ticked beside those ticked already.
    void joins_data() {
        QTest::addColumn<QList<Device_t>>("batch");
        QTest::addColumn<Device_t>("candidate");
        QTest::addColumn<QString>("problem");
        // With nothing ticked yet there is no model to match; the candidate is judged on its own,
        // which still rules out the current transducer in the next row.
        QTest::newRow("first power supply") << QList<Device_t>{} << device("1100", 1) << "";
        QTest::newRow("first current transducer")
            << QList<Device_t>{} << device("3100", 1)
            << "ERROR: Current Transdurers are not supported! 02:00:00:00:00:01 (10.77.0.1, 3100) cannot be updated.";
        QTest::newRow("same model") << QList<Device_t>{device("1100", 1)} << device("1100", 2) << "";
        QTest::newRow("another model") << QList<Device_t>{device("1100", 1), device("1100", 2)} << device("1400", 3)
                                       << "A batch holds devices of one model only: 02:00:00:00:00:01 (10.77.0.1, "
                                          "1100) and 02:00:00:00:00:03 (10.77.0.3, 1400) differ.";
        QTest::newRow("beside a bridge")
            << QList<Device_t>{device("4200", 1)} << device("4200", 2)
            << "A serial-bridge device is updated alone: 02:00:00:00:00:01 (10.77.0.1, 4200) cannot share its batch.";
        // 1100 and 4100 differ in model too, but the rule for bridges is reported first. The
        // message names the bridge, here the candidate, while in the row above it is the device
        // already ticked.
        QTest::newRow("a bridge beside others")
            << QList<Device_t>{device("1100", 1)} << device("4100", 2)
            << "A serial-bridge device is updated alone: 02:00:00:00:00:02 (10.77.0.2, 4100) cannot share its batch.";
    }

    void joins() {
        QFETCH(QList<Device_t>, batch);
        QFETCH(Device_t, candidate);
        QFETCH(QString, problem);
        QCOMPARE(firmware::joinProblem(batch, candidate), problem);
        // The list's boxes ask only whether; the answer must be the same.
        QCOMPARE(firmware::mayJoin(batch, candidate), problem.isEmpty());
    }
};

// The appless main creates no application object, so the batch rules have to work without one.
QTEST_APPLESS_MAIN(TestBatchRules)
#include "tst_batchrules.moc"

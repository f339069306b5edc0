/*
 * Pins exact results for three helpers: GPIO steps, setup texts and the choice of a DSP from a
 * path. A step pairs a 9-byte command with a 5-byte answer. Target numbers link the tests: the
 * path lookup yields 1 or 2, and the step lookup takes those numbers plus 0 for normal operation.
 * Each function ending in _data fills the table for the test of the same name, which runs once per
 * row.
 */
#include "firmware/dsptarget.h"
#include "firmware/gpiosequence.h"
#include "firmware/xportconfiguration.h"

#include <QTest>

Q_DECLARE_METATYPE(gpio::Step)

class TestGpioSequence : public QObject {
    Q_OBJECT

private slots:
    void fixedSteps() {
        const QList<gpio::Step> steps = gpio::fixedSteps();
        // QCOMPARE leaves the function on a mismatch, so a shorter list stops here before at()
        // gets an index out of range.
        QCOMPARE(steps.size(), 3);
        QCOMPARE(steps.at(0).command.toHex(' '), QByteArray("19 07 00 00 00 07 00 00 00"));
        // The answer repeats the command's first byte and its last four: 19, then 07 00 00 00.
        QCOMPARE(steps.at(0).answer.toHex(' '), QByteArray("19 07 00 00 00"));
        QCOMPARE(steps.at(1).command.toHex(' '), QByteArray("1a 07 00 00 00 00 00 00 00"));
        QCOMPARE(steps.at(1).answer.toHex(' '), QByteArray("1a 00 00 00 00"));
        QCOMPARE(steps.at(2).command.toHex(' '), QByteArray("1b 07 00 00 00 00 00 00 00"));
        QCOMPARE(steps.at(2).answer.toHex(' '), QByteArray("1b 00 00 00 00"));
    }

    void targets_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<QByteArray>("command");
        QTest::addColumn<QByteArray>("answer");
        // Between the rows only the sixth command byte changes (07, 05, 06), and it comes back as
        // the second byte of the answer.
        QTest::newRow("normal operation")
            << 0 << QByteArray("1b 07 00 00 00 07 00 00 00") << QByteArray("1b 07 00 00 00");
        QTest::newRow("Communication DSP")
            << 1 << QByteArray("1b 07 00 00 00 05 00 00 00") << QByteArray("1b 05 00 00 00");
        QTest::newRow("Control DSP") << 2 << QByteArray("1b 07 00 00 00 06 00 00 00") << QByteArray("1b 06 00 00 00");
    }

    void targets() {
        QFETCH(int, target);
        QFETCH(QByteArray, command);
        QFETCH(QByteArray, answer);
        const auto step = gpio::targetStep(target);
        QVERIFY(step);
        QCOMPARE(step->command.toHex(' '), command);
        QCOMPARE(step->answer.toHex(' '), answer);
    }

    void unknownTargets() {
        QVERIFY(!gpio::targetStep(3));
        QVERIFY(!gpio::targetStep(-1));
        // The unset step has full-length zero arrays, not empty ones. The extra parentheses keep
        // the macro from splitting at the comma between the braces.
        QCOMPARE(gpio::unsetTargetStep(), (gpio::Step{QByteArray(9, '\0'), QByteArray(5, '\0')}));
    }

    void setupTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("appendLineEnd");
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("speed") << QStringLiteral("38400") << true << QByteArray("38400\r\n");
        // A CR already in the text stays, and CR LF still follows it.
        QTest::newRow("password and CR") << QStringLiteral("Bramwix\r") << true << QByteArray("Bramwix\r\r\n");
        QTest::newRow("text after the flag is used") << QStringLiteral("9") << false << QByteArray("\r\n");
    }

    void setupTexts() {
        QFETCH(QString, text);
        QFETCH(bool, appendLineEnd);
        QFETCH(QByteArray, bytes);
        QCOMPARE(xPortConfiguration::textBytes(text, appendLineEnd), bytes);
    }

    // The DSP comes from the path alone, whichever field it was chosen in.
    void dspFromPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("target"); // -1: neither
        QTest::newRow("Communication") << "/fw/Luma_Driver_Communication_DSP_v3.hex" << 1;
        QTest::newRow("Control") << "/fw/Luma_Driver_Control_DSP_v2.hex" << 2;
        QTest::newRow("both names: Communication first")
            << "/fw/Luma_Driver_Control_DSP/Luma_Driver_Communication_DSP.hex" << 1;
        // The whole path is searched, folders included, not just the file name.
        QTest::newRow("name in a folder") << "/Luma_Driver_Control_DSP/release.hex" << 2;
        QTest::newRow("lower case") << "/fw/luma_driver_communication_dsp.hex" << -1;
        QTest::newRow("neither") << "/fw/Luma_Driver.hex" << -1;
        QTest::newRow("empty") << "" << -1;
    }

    void dspFromPath() {
        QFETCH(QString, path);
        QFETCH(int, target);
        // No match gives an empty optional, which value_or turns into the table's -1.
        QCOMPARE(dspTargetOfPath(path).value_or(-1), target);
    }
};

QTEST_GUILESS_MAIN(TestGpioSequence)
#include "tst_gpiosequence.moc"

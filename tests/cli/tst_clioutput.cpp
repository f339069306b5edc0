#include "cli/devicetable.h"
#include "cli/progressprinter.h"

#include <QtTest>

// What kelvora-cli prints for people: the device table and the progress of an update.
class TestCliOutput : public QObject {
    Q_OBJECT

private slots:
    void tableAlignsItsColumns() {
        Device_t first;
        first.group = QStringLiteral("TORMA-PS");
        first.moduleId = QStringLiteral("M1");
        first.serialNumber = QStringLiteral("21Y05W001");
        first.mac = QStringLiteral("02:00:00:00:00:01");
        first.ip = QStringLiteral("10.77.0.11");
        first.firmwareVersion = QStringLiteral("1.4.2");
        Device_t bridge;
        bridge.mac = QStringLiteral("00:20:4A:41:00:01");
        bridge.ip = QStringLiteral("10.77.0.112");
        // A device that reports a terminal escape sequence in its module ID.
        bridge.moduleId = QStringLiteral("\x1b[2J");
        const QStringList lines = deviceTable({first, bridge}).split(QLatin1Char('\n'));
        QCOMPARE(lines, (QStringList{"FAMILY    MODULE ID  SERIAL NUMBER  MAC ADDRESS        IP ADDRESS   FIRMWARE",
                                     "TORMA-PS  M1         21Y05W001      02:00:00:00:00:01  10.77.0.11   1.4.2",
                                     "          ?[2J                      00:20:4A:41:00:01  10.77.0.112", ""}));
    }

    void plainProgressEveryTenPoints() {
        QString text;
        QTextStream stream(&text);
        ProgressPrinter progress(stream, false);
        progress.start(QStringLiteral("10.77.0.21"));
        for (int value : {1, 9, 10, 15, 50, 99, 100, 100})
            progress.show(value);
        progress.finish();
        QCOMPARE(text, QStringLiteral("10.77.0.21: 0%\n10.77.0.21: 10%\n10.77.0.21: 50%\n10.77.0.21: 99%\n"
                                      "10.77.0.21: 100%\n"));
    }

    void terminalBarRedrawsInPlace() {
        QString text;
        QTextStream stream(&text);
        ProgressPrinter progress(stream, true);
        progress.start(QStringLiteral("A"));
        progress.show(50);
        progress.hide();
        progress.finish();
        QCOMPARE(text, QStringLiteral("\r\033[KA [..............................]   0%"
                                      "\r\033[KA [###############...............]  50%"
                                      "\r\033[K"));
    }
};

QTEST_APPLESS_MAIN(TestCliOutput)
#include "tst_clioutput.moc"

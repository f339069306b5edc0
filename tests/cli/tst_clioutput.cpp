/*
 * Holds the printed text to exact expectations without starting the program or using a terminal.
 * The table comes back as a string, while ProgressPrinter and BatchProgress write through a
 * QTextStream into a string that the test then reads. A flag given to both printers selects
 * between a line redrawn in place and plain lines that are only added, and both ways are covered.
 * Each test builds its own objects, so their order does not matter.
 */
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
        // Each column is as wide as its longest cell plus two spaces: "TORMA-PS" has 8 characters,
        // so the second column starts at 10. The escape byte comes out as a question mark, so it
        // cannot act on the terminal. A missing last cell leaves no trailing spaces, and the empty
        // last element comes from the final newline.
        QCOMPARE(lines, (QStringList{"FAMILY    MODULE ID  SERIAL NUMBER  MAC ADDRESS        IP ADDRESS   FIRMWARE",
                                     "TORMA-PS  M1         21Y05W001      02:00:00:00:00:01  10.77.0.11   1.4.2",
                                     "          ?[2J                      00:20:4A:41:00:01  10.77.0.112", ""}));
    }

    void plainProgressEveryTenPoints() {
        QString text;
        QTextStream stream(&text);
        ProgressPrinter progress(stream, false);
        progress.start(QStringLiteral("10.77.0.21"));
        // start() has already printed 0%, so 1 and 9 add nothing, and 15 is in the same ten as 10.
        // 99 and 100 both print although they are one point apart, and the repeated 100 does not.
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
        // Each drawing returns to the line start and erases to its end before writing. The bar has
        // 30 cells, so 50% fills 15. hide() and finish() together add a single erase.
        QCOMPARE(text, QStringLiteral("\r\033[KA [..............................]   0%"
                                      "\r\033[KA [###############...............]  50%"
                                      "\r\033[K"));
    }

    void batchProgress_data() {
        QTest::addColumn<bool>("terminal");
        QTest::addColumn<int>("devices");
        QTest::addColumn<QStringList>("events"); // "start D", "show D PERCENT", "end D", "fail D"
        QTest::addColumn<QString>("expected");   // on a terminal the line shown last; elsewhere all that was written
        // Device 0 falls from 40 back to 0 but still counts as 40, so the total is (40 + 50) / 2 =
        // 45. Of 30 cells that is 13.5, drawn as 13.
        QTest::newRow("a device's bar that starts again")
            << true << 2 << QStringList{"start 0", "start 1", "show 0 40", "show 0 0", "show 1 50"}
            << "[#############.................]  45%  0 of 2 done, 2 "
               "running";
        // A failed device counts as 100 for the bar, but not as done.
        QTest::newRow("ended and failed devices count whole")
            << true << 2 << QStringList{"start 0", "start 1", "show 0 40", "end 0", "fail 1"}
            << "[##############################] 100%  1 of 2 done, 0 running, 1 failed";
        // One of three devices is complete: 100 / 3 gives 33%, and 9.9 cells are drawn as 9.
        QTest::newRow("a device not started counts nothing")
            << true << 3 << QStringList{"start 0", "end 0"}
            << "[#########.....................]  33%  1 of 3 done, 0 running";
        // Device 1 at 5 has not reached its next ten, and device 0 falling back to 0 prints
        // nothing. The end after 100 adds no line.
        QTest::newRow("not a terminal: each device every ten points")
            << false << 2
            << QStringList{"start 0", "start 1", "show 0 40", "show 1 5", "show 0 0", "show 0 100", "end 0"}
            << "A: 0%\nB: 0%\nA: 40%\nA: 100%\n";
    }

    // One line for the batch that never goes back, however its devices' bars move.
    void batchProgress() {
        QFETCH(bool, terminal);
        QFETCH(int, devices);
        QFETCH(QStringList, events);
        QFETCH(QString, expected);
        QString text;
        QTextStream stream(&text);
        const QStringList labels{QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")};
        BatchProgress progress(stream, terminal, labels.mid(0, devices));
        for (const QString& event : std::as_const(events)) {
            const QStringList parts = event.split(QLatin1Char(' '));
            const int device = parts.at(1).toInt();
            // Only "show" carries a third word. Anything other than "start" or "show" ends the
            // device, as failed for "fail" alone.
            if (parts.at(0) == QLatin1String("start"))
                progress.start(device);
            else if (parts.at(0) == QLatin1String("show"))
                progress.show(device, parts.at(2).toInt());
            else
                progress.finished(device, parts.at(0) == QLatin1String("fail"));
        }
        if (!terminal) {
            QCOMPARE(text, expected);
            return;
        }
        // Cuts the text at each redraw, which leaves the lines in the order they were shown.
        const QStringList drawn = text.split(QStringLiteral("\r\033[K"), Qt::SkipEmptyParts);
        QCOMPARE(drawn.constLast(), expected);
        int before = 0;
        for (const QString& line : drawn) {
            // The bar with its brackets takes columns 0 to 31 and a space column 32, so the
            // percentage sits right-aligned in 33 to 35.
            const int percent = line.mid(33, 3).trimmed().toInt();
            QVERIFY2(percent >= before, qPrintable(drawn.join(QLatin1Char('|'))));
            before = percent;
        }
    }
};

QTEST_APPLESS_MAIN(TestCliOutput)
#include "tst_clioutput.moc"

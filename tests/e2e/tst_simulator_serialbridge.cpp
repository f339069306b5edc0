/*
 * Drives the simulated serial bridge and its DSPs with the firmware code's boot image, bootloader
 * packets and pin steps, and checks answers, modes and counters. A DspModel has to be taken
 * through a fixed order: enterBootRom, the letter a, the boot image, then packets. Time is passed
 * in as milliseconds, so erase and page-write delays are tested without waiting. The setup menu,
 * the settings parser and the pins are tested on their own, and no model is shared between test
 * slots.
 */
#include "firmware/bootimage.h"
#include "firmware/bootloaderpackets.h"
#include "firmware/gpiosequence.h"
#include "simulator/serialbridgemodel.h"

#include <QtEndian>

#include <QJsonDocument>
#include <QTest>

#include <algorithm>

using namespace labsim;

// The simulated bridge and DSPs against the program's own packets and tables; no network involved.
class TestSimulatorSerialBridge : public QObject {
    Q_OBJECT

private slots:
    // The documented form of the stand-in: key, 8 reserved words, entry point, blocks up to one of size 0.
    void standInBootImage() {
        const QByteArray image = readBootImage(QString()).value_or(QByteArray());
        QCOMPARE(image.left(2).toHex(), QByteArray("aa08"));
        QCOMPARE(image.mid(2, 16), QByteArray(16, '\0'));
        QCOMPARE(image.mid(18, 4).toHex(), QByteArray("00000080"));
        qsizetype at = 22;
        int blocks = 0;
        // Each block is a 2-byte word count, a 4-byte address and two bytes per word, so a block
        // of 3 words moves at by 2 + 4 + 6 = 12. A count that points past the end fails the bounds
        // check in the next round, which also ends the loop.
        for (;;) {
            QVERIFY(at + 2 <= image.size());
            const quint16 words = qFromLittleEndian<quint16>(image.constData() + at);
            at += 2;
            if (words == 0)
                break;
            at += 4 + 2 * qsizetype(words);
            ++blocks;
        }
        // The zero count has to be the last thing in the image, with no bytes after it.
        QCOMPARE(at, image.size());
        QCOMPARE(blocks, 1);

        DspModel dsp{BridgeSettings{}};
        dsp.enterBootRom();
        QCOMPARE(dsp.receive("a", 0), QByteArray("a"));
        // The last byte is held back to show that the change to Bootloader happens on the final
        // byte of the stream and not before.
        QCOMPARE(dsp.receive(image.left(image.size() - 1), 0), QByteArray());
        QCOMPARE(dsp.mode(), DspModel::Mode::BootStream);
        dsp.receive(image.right(1), 0);
        QCOMPARE(dsp.mode(), DspModel::Mode::Bootloader);

        DspModel wrongKey{BridgeSettings{}};
        wrongKey.enterBootRom();
        // The image starts with AA 08; a first key byte of 55 makes the DSP leave the boot ROM for
        // Running.
        wrongKey.receive("a\x55\x08", 0);
        QCOMPARE(wrongKey.mode(), DspModel::Mode::Running);
    }

    void bootloaderPackets() {
        BridgeSettings settings;
        settings.eraseMs = 100;
        settings.pageWriteMs = 20;
        DspModel dsp(settings);
        dsp.enterBootRom();
        dsp.receive("a", 0);
        dsp.receive(readBootImage(QString()).value_or(QByteArray()), 0);

        dsp.receive(bootloader::erasePacket(), 1000);
        // The erase came at 1000 and takes 100 ms: nothing is due at 1099, the ACK is at 1100.
        QCOMPARE(dsp.takeDue(1099), QByteArray());
        QCOMPARE(dsp.takeDue(1100), QByteArray("ACK\n"));
        QVERIFY(dsp.flash().count(char(0xFF)) == dsp.flash().size());

        const QByteArray page(512, '\x42');
        QByteArray packets = bootloader::setAddressPacket(0x3E8100);
        // 512 / 32 = 16 data packets fill the page before writePagePacket programs it.
        for (int i = 0; i < 512; i += 32)
            packets += bootloader::writeDataPacket(page.mid(i, 32));
        packets += bootloader::writePagePacket();
        // The page write at 2000 keeps the DSP busy until 2020. The address packet right behind it
        // is dropped and counted as 9 ignored bytes, and so is the one at 2019, which makes 18.
        dsp.receive(packets + bootloader::setAddressPacket(0x3E8000), 2000);
        // Addresses count 16-bit words: 0x3E8100 is 0x100 words after the start at 0x3E8000, so
        // byte 0x200 of the flash.
        QCOMPARE(dsp.flash().mid(0x200, 512), page);
        QCOMPARE(dsp.status().value(QStringLiteral("ignoredBytes")).toInt(), 9);
        dsp.receive(bootloader::setAddressPacket(0x3E8000), 2019);
        QCOMPARE(dsp.status().value(QStringLiteral("ignoredBytes")).toInt(), 18);

        // Read late, at 3000, what came since the read at 2500: the sender may have paused after the page write,
        // so the next page is kept. Read within 20 ms of the previous read, it came too soon and is lost.
        const QByteArray second = bootloader::setAddressPacket(0x3E8200) + bootloader::writeDataPacket(page.left(32)) +
                                  bootloader::writePagePacket();
        dsp.receive(second + bootloader::setAddressPacket(0x3E8000), 3000, 2500);
        QCOMPARE(dsp.status().value(QStringLiteral("ignoredBytes")).toInt(), 18);
        QCOMPARE(dsp.status().value(QStringLiteral("pagesWritten")).toInt(), 2);
        // Only 5 ms lie between the two reads, less than the 20 ms of a page write. The trailing
        // address packet adds its 9 bytes: 18 + 9 = 27.
        dsp.receive(second + bootloader::setAddressPacket(0x3E8000), 3010, 3005);
        QCOMPARE(dsp.status().value(QStringLiteral("ignoredBytes")).toInt(), 27);
        QCOMPARE(dsp.status().value(QStringLiteral("protocolErrors")).toInt(), 0);
    }

    void setupMenu() {
        BridgeSettings settings;
        settings.extraChannelQuestions = 2;
        SetupMenu menu(settings, 921600, QStringLiteral("02:00:00:00:0A:01"));
        QVERIFY(menu.greeting().endsWith("Password  :"));
        // The first \r ends the password, and the line end after it already answers the Enter
        // prompt, so a single call reaches the menu.
        SetupMenu::Output out = menu.receive("Bramwix\r\r\n");
        QVERIFY(out.bytes.contains("Press Enter for Setup Mode"));
        QVERIFY(out.bytes.endsWith("Your choice ? "));
        out = menu.receive("1\r\n");
        QVERIFY(out.bytes.contains("Baudrate (921600) ?"));
        out = menu.receive("38400\r\n");
        QCOMPARE(out.bytes, SetupMenu::channelQuestions().at(0));
        out = menu.receive("\r\n");
        QCOMPARE(out.bytes, SetupMenu::channelQuestions().at(1));
        out = menu.receive("\r\n");
        QVERIFY(out.bytes.endsWith("Your choice ? "));
        out = menu.receive("9\r\n");
        QVERIFY(out.close);
        // The new rate is handed out only on leaving with 9, together with close. The wrong
        // password below, which differs in case alone, closes without storing anything.
        QCOMPARE(out.store, std::optional<quint32>(38400));

        SetupMenu wrong(settings, 921600, QStringLiteral("02:00:00:00:0A:01"));
        out = wrong.receive("bramwix\r");
        QVERIFY(out.close);
        QVERIFY(!out.store);
    }

    // A text cut into pieces is the same text, in order, in as many pieces as asked (at most one a byte).
    void setupTextsInPieces_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("pieces");
        QTest::newRow("whole") << 1 << 1;
        QTest::newRow("halves") << 2 << 2;
        // The text has 13 bytes, so 40 requested pieces become 13 of one byte each.
        QTest::newRow("more pieces than bytes") << 40 << 13;
    }

    void setupTextsInPieces() {
        QFETCH(int, count);
        QFETCH(int, pieces);
        const QByteArray text("\r\nPassword  :");
        const QList<QByteArray> cut = setupPieces(text, count);
        QCOMPARE(cut.size(), pieces);
        QCOMPARE(cut.join(), text);
        QVERIFY(std::none_of(cut.begin(), cut.end(), [](const QByteArray& piece) { return piece.isEmpty(); }));
    }

    void bridgeSettings_data() {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("taken");
        QTest::newRow("texts in pieces") << QByteArray(R"({"setupPieces": 2, "setupPieceGapMs": 1100})") << true;
        QTest::newRow("no pieces at all") << QByteArray(R"({"setupPieces": 0})") << false;
        QTest::newRow("one wrong pin answer") << QByteArray(R"({"faults": {"gpioAnswer": "wrongOnce"}})") << true;
        QTest::newRow("gone after the save") << QByteArray(R"({"faults": {"goneAfterSave": true}})") << true;
        QTest::newRow("gone, not a flag") << QByteArray(R"({"faults": {"goneAfterSave": "yes"}})") << false;
    }

    void bridgeSettings() {
        QFETCH(QByteArray, json);
        QFETCH(bool, taken);
        QString why;
        const auto settings = parseBridgeSettings(QJsonDocument::fromJson(json).object(), &why);
        // The parser's reason is shown when a row fails.
        QVERIFY2(settings.has_value() == taken, qPrintable(why));
    }

    // The program's pin tables select the DSPs the way the simulated pins read them.
    void pinsSelectTheDsps() {
        for (const int target : {0, 1, 2}) {
            // Fresh pins for each target, so that no selection carries over; the fixed steps have
            // to run before the step that picks the DSP.
            PinState pins;
            QList<gpio::Step> steps = gpio::fixedSteps();
            steps.append(*gpio::targetStep(target));
            for (const gpio::Step& step : std::as_const(steps))
                QCOMPARE(answerPinCommand(pins, step.command, GpioAnswerFault::Right), step.answer);
            QCOMPARE(pins.selectedDsp(), target);
        }
        PinState unset;
        // Untouched pins already read as DSP 0, so it is targets 1 and 2 that show the steps have
        // an effect.
        QCOMPARE(unset.selectedDsp(), 0);
        QCOMPARE(answerPinCommand(unset, QByteArray(9, '\x55'), GpioAnswerFault::Right), QByteArray(1, char(0xFF)));
    }
};

QTEST_GUILESS_MAIN(TestSimulatorSerialBridge)
#include "tst_simulator_serialbridge.moc"

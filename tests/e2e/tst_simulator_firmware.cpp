// The simulated devices' firmware dialogues without sockets: the flash refuses what a real one would, the
// command channel answers each command once.
#include "simulator/firmwaredevice.h"
#include "testsupport/srecordfixture.h"

#include <QtTest>

namespace {

// update has to hold a value, since powerSupplyCommands writes through it. Description and
// firmware joined by a space are what VER is expected to answer.
labsim::LabDevice flashDevice() {
    labsim::LabDevice device;
    device.code = QStringLiteral("2100");
    device.description = QStringLiteral("SYLVEX");
    device.firmware = QStringLiteral("3.1.0.7");
    device.update = labsim::FirmwareBehaviour{};
    return device;
}

} // namespace

class TestSimulatorFirmware : public QObject {
    Q_OBJECT

private slots:
    void flashProgramsErasedSectorsOnly();
    void flashTakesALastRecordWithoutLineEnd();
    void flashFrames_data();
    void flashFrames();
    void powerSupplyCommands();
};

// Erases sector 1 only and then sends one good record and five bad ones. Each bad record fails for
// a single reason, and the session goes on after every refusal.
void TestSimulatorFirmware::flashProgramsErasedSectorsOnly() {
    labsim::FlashMemory memory;
    labsim::FlashSession session(memory, 0);
    const labsim::LabDevice device = flashDevice();
    QCOMPARE(session.receive(device, "EPCSER:1\r"), QList<QByteArray>{"OK\r\n"});
    QCOMPARE(session.receive(device, "EPCSWR\r"), QList<QByteArray>{"OK\r\n"});
    const QByteArray inSector1 = srecfixture::record('2', 0x10000, "\x01\x02");
    const QByteArray inSector0 = srecfixture::record('2', 0x100, "\x03");
    // Two bytes from 0x1FFFF: the first lies in the erased sector 1, the second at 0x20000 in
    // sector 2, so the whole record is refused.
    const QByteArray acrossSectors = srecfixture::record('2', 0x1FFFF, "\x04\x05");
    QCOMPARE(session.receive(device, inSector1), QList<QByteArray>{"OK\r\n"});
    QCOMPARE(session.receive(device, inSector0), QList<QByteArray>{"ERR:not erased\r\n"});
    QCOMPARE(session.receive(device, acrossSectors), QList<QByteArray>{"ERR:not erased\r\n"});
    // Count 05, address 010000, data 00: the sum is 06 and its complement F9, not the 00 given.
    // The address is in the erased sector, so only the checksum is wrong.
    QCOMPARE(session.receive(device, "S2050100000000\n"), QList<QByteArray>{"ERR:checksum\r\n"});
    QCOMPARE(session.receive(device, "S2zz\n"), QList<QByteArray>{"ERR:record\r\n"});
    // 0x1000000 is the first address after 256 sectors of 0x10000 bytes. It needs four address
    // bytes, hence an S3 record; S2 ends at 0xFFFFFF.
    QCOMPARE(session.receive(device, srecfixture::record('3', 0x1000000, "\x06")),
             QList<QByteArray>{"ERR:address\r\n"});
    // The end command is answered with OK even after refusals; what went wrong shows in succeeded
    // and in the report.
    QCOMPARE(session.receive(device, "E\r\n"), QList<QByteArray>{"OK\r\n"});
    QVERIFY(session.finished());
    QVERIFY(!session.succeeded());
    // Each refused line of the write phase with the reason.
    QVariantList refused;
    for (const auto& [line, why] : QList<QPair<int, QString>>{
             {2, "not erased"}, {3, "not erased"}, {4, "checksum"}, {5, "record"}, {6, "address"}})
        refused.append(QVariantMap{{QStringLiteral("line"), line}, {QStringLiteral("why"), why}});
    QCOMPARE(session.report().value(QStringLiteral("refusedLines")).toVariant().toList(), refused);
    const QByteArray image = memory.image();
    QCOMPARE(image.size(), 2 * labsim::FlashMemory::kSectorBytes);
    QCOMPARE(image.mid(0x10000, 3), QByteArray("\x01\x02\xFF"));
    // The refused record left no trace: a byte that was not programmed reads as FF.
    QCOMPARE(image.at(0x100), char(0xFF));
    // A new session has erased nothing yet.
    labsim::FlashSession next(memory, 0);
    next.receive(device, "EPCSWR\r");
    QCOMPARE(next.receive(device, inSector1), QList<QByteArray>{"ERR:not erased\r\n"});
}

void TestSimulatorFirmware::flashTakesALastRecordWithoutLineEnd() {
    labsim::FlashMemory memory;
    labsim::FlashSession session(memory, 0);
    const labsim::LabDevice device = flashDevice();
    session.receive(device, "EPCSER:0\rEPCSWR\r");
    // An S-record carries its own byte count, so its end can be told without a line end. This one
    // is S1040020AA31, with a count of 4 for two address bytes, one data byte and the checksum.
    QByteArray record = srecfixture::record('1', 0x20, "\xAA");
    record.chop(1);
    // Five characters, S1040, hold the count but not yet the record, so no answer may come.
    QCOMPARE(session.receive(device, record.left(5)), QList<QByteArray>{});
    QCOMPARE(session.receive(device, record.mid(5)), QList<QByteArray>{"OK\r\n"});
    // Its line end, split off by the network, is no line of its own.
    QCOMPARE(session.receive(device, "\r"), QList<QByteArray>{});
    QCOMPARE(session.receive(device, "\nE\r\n"), QList<QByteArray>{"OK\r\n"});
    QVERIFY(session.succeeded());
    QCOMPARE(memory.image().at(0x20), char(0xAA));
}

void TestSimulatorFirmware::flashFrames_data() {
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<QList<QByteArray>>("answers");
    QTest::newRow("version") << QByteArray("VER\r\n") << QList<QByteArray>{"SYLVEX 3.1.0.7\r\n"};
    QTest::newRow("unknown command") << QByteArray("MVER\r\n") << QList<QByteArray>{"#NAK\r\n"};
    // 256 is one past the last sector, 255.
    QTest::newRow("sector past the part") << QByteArray("EPCSER:256\r") << QList<QByteArray>{"ERR:sector\r\n"};
    QTest::newRow("negative sector") << QByteArray("EPCSER:-1\r") << QList<QByteArray>{"ERR:sector\r\n"};
    QTest::newRow("two commands at once")
        << QByteArray("EPCSER:144\rEPCSER:3\r") << QList<QByteArray>{"OK\r\n", "OK\r\n"};
    QTest::newRow("incomplete") << QByteArray("EPCSER:1") << QList<QByteArray>{};
}

void TestSimulatorFirmware::flashFrames() {
    QFETCH(QByteArray, sent);
    QFETCH(QList<QByteArray>, answers);
    labsim::FlashMemory memory;
    labsim::FlashSession session(memory, 0);
    QCOMPARE(session.receive(flashDevice(), sent), answers);
}

void TestSimulatorFirmware::powerSupplyCommands() {
    labsim::LabDevice device = flashDevice();
    device.update->status = QStringLiteral("0003");
    device.update->dcLink = QStringLiteral("35.5");
    device.update->dcLinkLimit = QStringLiteral("30");
    labsim::PowerSupplyCommands commands;
    // MST is complete with its CR LF. MRP has only the CR so far and is held back until the LF at
    // the start of the next piece completes it.
    QCOMPARE(commands.receive(device, "MST\r\nMRP\r"), QList<QByteArray>{"#MST:0003\r\n"});
    // The parentheses keep the comma between the two answers from splitting the macro's arguments.
    QCOMPARE(commands.receive(device, "\nMRG:83\r\n"), (QList<QByteArray>{"#MRP:35.5\r\n", "#MRG:83:30\r\n"}));
    QVERIFY(!commands.rebootRequested());
    QCOMPARE(commands.receive(device, "MREBOOT\r\n"), QList<QByteArray>{"#AK\r\n"});
    QVERIFY(commands.rebootRequested());
}

QTEST_GUILESS_MAIN(TestSimulatorFirmware)
#include "tst_simulator_firmware.moc"

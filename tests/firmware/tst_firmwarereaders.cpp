// The pure parts of the firmware procedures: the S-record sector scan, the installation report, the power
// supply's command replies, the progress steps and device text in the log.
#include "firmware/firmwareprogress.h"
#include "firmware/installprogress.h"
#include "firmware/powersupplyreplies.h"
#include "firmware/srecordscan.h"
#include "testsupport/srecordfixture.h"

#include <QBuffer>
#include <QtTest>

class TestFirmwareReaders : public QObject {
    Q_OBJECT

private slots:
    void sectorOfALine_data();
    void sectorOfALine();
    void scanListsSectorsInOrderOfFirstAppearance();
    void scanCountsPiecesOf99Bytes();
    void recordRunningIntoTheNextSector();
    void linesPerStep_data();
    void linesPerStep();

    void installText_data();
    void installText();
    void refusalReasonKeepsTheLineEnd();

    void moduleStatus_data();
    void moduleStatus();
    void dcLinkFields_data();
    void dcLinkFields();
    void voltsAreWrittenShort();

    void progressConvention_data();
    void progressConvention();
    void uploadStepsStayBelowTheInstallation_data();
    void uploadStepsStayBelowTheInstallation();
};

// The sector is the address divided by 65536: 0x050000 gives 5 and 0x900000 gives 144. -1 marks a
// line without flash data, for which no sector has to be erased; 0 is a real sector.
void TestFirmwareReaders::sectorOfALine_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("sector");
    QTest::newRow("S1 at 0") << QByteArray("S1130000000102030405060708090A0B0C0D0E0F74\n") << 0;
    QTest::newRow("S2 at 320 KiB") << QByteArray("S2080500000001020398\n") << 5;
    QTest::newRow("S2 at 9 MiB") << QByteArray("S208900000000102036F\n") << 144;
    QTest::newRow("S3 at 16 MiB - 1") << QByteArray("S30900FFFFFF00010203F4\n") << 255;
    // 0x80000000 no longer fits a signed 32-bit number and is read as 0, whereas 0x7FFFFFFF in the
    // next row still gives 32767.
    QTest::newRow("S3 beyond a signed 32-bit value") << QByteArray("S30980000000000102036F\n") << 0;
    QTest::newRow("S3 largest signed value") << QByteArray("S3097FFFFFFF00\n") << 32767;
    QTest::newRow("lower-case digits") << QByteArray("S2080a0000ff\n") << 10;
    // The second character decides the record type. The address after the count is 0x100000, which
    // gives sector 16.
    QTest::newRow("first character not examined") << QByteArray("X2081000000000\n") << 16;
    QTest::newRow("sign is no digit") << QByteArray("S1-123\n") << 0;
    QTest::newRow("0x is no digit") << QByteArray("S20x10000\n") << 0;
    QTest::newRow("short address") << QByteArray("S1FF2\n") << 0;
    // The text ends at the zero byte: an S2 record without address, at 0.
    const QByteArray zeroByte("S2\0"
                              "800000\n",
                              10);
    QTest::newRow("zero byte ends the text") << zeroByte << 0;
    QTest::newRow("header") << QByteArray("S00F000068656C6C6F202020202000003C\n") << -1;
    QTest::newRow("termination") << QByteArray("S804000000FB\n") << -1;
    QTest::newRow("count record") << QByteArray("S5030004F8\n") << -1;
    QTest::newRow("empty") << QByteArray() << -1;
    QTest::newRow("one character") << QByteArray("S") << -1;
}

void TestFirmwareReaders::sectorOfALine() {
    QFETCH(QByteArray, line);
    QFETCH(int, sector);
    QCOMPARE(srecordSector(line), sector);
}

void TestFirmwareReaders::scanListsSectorsInOrderOfFirstAppearance() {
    // The first 128 KiB with a record at 320 KiB in their middle, and sector 0 again at the end.
    QByteArray text = srecfixture::file({{0, 0x10000}, {0x50000, 32}, {0x10000, 0x10000}, {0x40, 32}});
    QBuffer file(&text);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const SRecordScan scan = scanSRecordFile(file);
    // The order is that of the file, not of the addresses, and the return to 0x40 adds no second
    // entry for sector 0.
    QCOMPARE(scan.sectors, (QList<int>{0, 5, 1}));
    // The header and end records count as lines too, though they add no sector.
    QCOMPARE(scan.lineCount, int(text.count('\n')));
}

void TestFirmwareReaders::scanCountsPiecesOf99Bytes() {
    QByteArray text = "S2" + QByteArray(250, '1') + "\nS804000000FB";
    QBuffer file(&text);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const SRecordScan scan = scanSRecordFile(file);
    // 253 bytes: pieces of 99, 99 and 55, then the unterminated last line. Each piece counts as a line, but only
    // the first is read as a record: the second and third begin "11", which would be an S1 record at 0x1111 and
    // have sector 0 erased.
    QCOMPARE(scan.lineCount, 4);
    // The first piece reads as S2, count 11, address 111111. That address divided by the sector
    // size gives 17, the single sector expected.
    QCOMPARE(scan.sectors, QList<int>{0x111111 / kFlashSectorBytes});
}

void TestFirmwareReaders::recordRunningIntoTheNextSector() {
    // 32 bytes from 0xFFF0: the last 16 lie in sector 1, which must be erased too.
    QByteArray text =
        srecfixture::record('2', 0xFFF0, QByteArray(32, 'a')) + srecfixture::record('2', 0x30000, QByteArray(16, 'b'));
    QBuffer file(&text);
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Sector 2 is absent: the span between the first and last address is not filled in, so a
    // sector without data is not erased.
    QCOMPARE(scanSRecordFile(file).sectors, (QList<int>{0, 1, 3}));
}

void TestFirmwareReaders::linesPerStep_data() {
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("step");
    // The step is the line count divided by 70, rounded down but at least 1: 10000 gives 142,
    // while 69 would give 0 and is raised to 1. An empty file gets 1 as well, so the step can
    // serve as a divisor.
    QTest::newRow("700 lines") << 700 << 10;
    QTest::newRow("70 lines") << 70 << 1;
    QTest::newRow("69 lines") << 69 << 1;
    QTest::newRow("one line") << 1 << 1;
    QTest::newRow("no line") << 0 << 1;
    QTest::newRow("10000 lines") << 10000 << 142;
}

void TestFirmwareReaders::linesPerStep() {
    QFETCH(int, lines);
    QFETCH(int, step);
    QCOMPARE(linesPerFlashStep(lines), step);
}

void TestFirmwareReaders::installText_data() {
    QTest::addColumn<QString>("received");
    QTest::addColumn<bool>("verdict");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("percent"); // -1: no reading
    QTest::addColumn<QString>("logText");
    QTest::newRow("one step") << "$:55\n" << false << false << 55 << "";
    // Several steps may arrive in one read; the last one counts.
    QTest::newRow("two steps in one read") << "$:55\n$:60\n" << false << false << 60 << "";
    QTest::newRow("step and text") << "$:55\nflash erased\n" << false << false << 55 << "flash erased\n";
    QTest::newRow("blank around the number") << "$: 70 \n" << false << false << 70 << "";
    // A complete line that begins with "$:" is kept out of the log even when its number is
    // unusable. The same goes for a value above 100 in the next row.
    QTest::newRow("not a number") << "$:abc\n" << false << false << -1 << "";
    QTest::newRow("above 100") << "$:5560\n" << false << false << -1 << "";
    // Without a line end the number may be incomplete, so it gives no percentage and the text
    // stays in the log part.
    QTest::newRow("unterminated step") << "$:80" << false << false << -1 << "$:80";
    QTest::newRow("text only") << "checking image\n" << false << false << -1 << "checking image\n";
    QTest::newRow("ack with text") << "$:100\n#ACK\r\n" << true << true << 100 << "#ACK\r\n";
    QTest::newRow("nak") << "#NAK:checksum mismatch\r\n" << true << false << -1 << "#NAK:checksum mismatch\r\n";
    // A line that begins with # ends the installation whatever it says, but only #ACK is accepted;
    // an unknown verdict counts as a refusal.
    QTest::newRow("other verdict") << "#BUSY\r\n" << true << false << -1 << "#BUSY\r\n";
    QTest::newRow("nothing") << "" << false << false << -1 << "";
}

void TestFirmwareReaders::installText() {
    QFETCH(QString, received);
    QFETCH(bool, verdict);
    QFETCH(bool, accepted);
    QFETCH(int, percent);
    QFETCH(QString, logText);
    const InstallReading reading = readInstallText(received);
    QCOMPARE(reading.verdict, verdict);
    QCOMPARE(reading.accepted, accepted);
    QCOMPARE(reading.percent.value_or(-1), percent);
    QCOMPARE(reading.logText, logText);
}

void TestFirmwareReaders::refusalReasonKeepsTheLineEnd() {
    QCOMPARE(refusalReason(QStringLiteral("#NAK:checksum mismatch\r\n")), QStringLiteral("checksum mismatch\r\n"));
    // The marker is removed wherever it occurs, not just at the start, so two refusals received
    // together run into one text.
    QCOMPARE(refusalReason(QStringLiteral("#NAK:a#NAK:b")), QStringLiteral("ab"));
}

// The number is hexadecimal and its lowest bit decides: 0003 and FF are odd and mean on, 0002 is
// even and means off. A reply that cannot be read counts as off.
void TestFirmwareReaders::moduleStatus_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<bool>("on");
    QTest::newRow("odd") << "#MST:0003\r\n" << true;
    QTest::newRow("odd hexadecimal") << "#MST:FF\r\n" << true;
    QTest::newRow("even") << "#MST:0002\r\n" << false;
    QTest::newRow("zero") << "#MST:0\r\n" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("unreadable") << "#MST:on\r\n" << false;
    // The value is odd but needs 33 bits. It must be treated as unreadable and not be cut down to
    // a number that would mean on.
    QTest::newRow("too large") << "#MST:1FFFFFFFF\r\n" << false;
}

void TestFirmwareReaders::moduleStatus() {
    QFETCH(QString, reply);
    QFETCH(bool, on);
    // The leading :: is needed because the test slot of the same name hides the free function
    // inside the class.
    QCOMPARE(outputIsOn(::moduleStatus(reply)), on);
}

void TestFirmwareReaders::dcLinkFields_data() {
    QTest::addColumn<QString>("reply");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("field"); // "-" when missing
    QTest::addColumn<double>("volts");  // -1 when unreadable
    QTest::newRow("MRP") << "#MRP:35.5\r\n" << 1 << "35.5" << 35.5;
    // Fields are counted from 0 between the colons: "#MRG", "83", "30". The value is therefore at
    // index 2 here and at index 1 in an MRP reply, and the line end is not part of it.
    QTest::newRow("MRG:83") << "#MRG:83:30\r\n" << 2 << "30" << 30.0;
    QTest::newRow("MRG:83 without the value") << "#MRG:83\r\n" << 2 << "-" << -1.0;
    QTest::newRow("no colon") << "#NAK\r\n" << 1 << "-" << -1.0;
    QTest::newRow("text") << "#MRP:n/a\r\n" << 1 << "n/a" << -1.0;
    // Qt's number parsing accepts nan and inf, so a successful conversion is not enough; such
    // values have to be turned away separately.
    QTest::newRow("not a number") << "#MRP:nan\r\n" << 1 << "nan" << -1.0;
    QTest::newRow("infinite") << "#MRP:inf\r\n" << 1 << "inf" << -1.0;
    QTest::newRow("empty") << "" << 1 << "-" << -1.0;
}

void TestFirmwareReaders::dcLinkFields() {
    QFETCH(QString, reply);
    QFETCH(int, index);
    QFETCH(QString, field);
    QFETCH(double, volts);
    const std::optional<QString> read = replyField(reply, index);
    // The dash stands for a missing field, which differs from a field that is there but
    // unreadable, such as "n/a".
    QCOMPARE(read.value_or(QStringLiteral("-")), field);
    const std::optional<float> value = dcLinkVolts(read);
    QCOMPARE(value ? double(*value) : -1.0, volts);
}

void TestFirmwareReaders::voltsAreWrittenShort() {
    QCOMPARE(voltsText(35.5f), QStringLiteral("35.5"));
    QCOMPARE(voltsText(30.0f), QStringLiteral("30"));
    // 30.1 has no exact float value. Six significant digits hide the difference, and they are also
    // why 1234567 appears in exponent form below.
    QCOMPARE(voltsText(30.1f), QStringLiteral("30.1"));
    QCOMPARE(voltsText(1234567.0f), QStringLiteral("1.23457e+06"));
}

void TestFirmwareReaders::progressConvention_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("next");
    // These values are stages: they replace the current 33 whatever it was. Other values, such as
    // 1 and 2, are added to it, so a stage number cannot be used as an increment.
    for (int absolute : {0, 50, 70, 80, 95, 100})
        QTest::addRow("sets %d", absolute) << 33 << absolute << absolute;
    QTest::newRow("adds one") << 3 << 1 << 4;
    QTest::newRow("adds two") << 1 << 2 << 3;
    // 100 + 1 starts again at 0, so steps sent after the bar is full make it jump back.
    QTest::newRow("wraps past 100") << 100 << 1 << 0;
}

void TestFirmwareReaders::progressConvention() {
    QFETCH(int, current);
    QFETCH(int, value);
    QFETCH(int, next);
    QCOMPARE(nextFirmwareProgress(current, value), next);
}

void TestFirmwareReaders::uploadStepsStayBelowTheInstallation_data() {
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<qint64>("piecesPerStep");
    QTest::newRow("empty") << qint64(0) << qint64(200);
    // The first factor is made 64 bits wide, so the products from 2 GiB upwards do not overflow an
    // int. 64 MiB is 4096 pieces of 16384 bytes, or 20 steps at the minimum of 200.
    QTest::newRow("64 MiB: one step per 200 pieces") << qint64(64) * 1024 * 1024 << qint64(200);
    QTest::newRow("47 steps of 200 pieces") << qint64(47 * 200) * 16384 << qint64(200);
    // One byte more needs a 9401st piece. Spread over 47 steps that is just above 200, so the
    // result is rounded up to 201; rounding down could give a 48th step.
    QTest::newRow("one piece more") << qint64(47 * 200) * 16384 + 1 << qint64(201);
    QTest::newRow("2 GiB") << qint64(2) * 1024 * 1024 * 1024 << qint64(2789);
    QTest::newRow("5 GiB and a byte") << qint64(5) * 1024 * 1024 * 1024 + 1 << qint64(6972);
}

// The bar shows 3 when the upload starts and the installation climbs from 50: the upload's steps must not go
// beyond, or past 100, where the bar would start again at 0.
void TestFirmwareReaders::uploadStepsStayBelowTheInstallation() {
    QFETCH(qint64, bytes);
    QFETCH(qint64, piecesPerStep);
    QCOMPARE(uploadPiecesPerStep(bytes), piecesPerStep);
    // Adding 16383 rounds up, so a last piece that is not full counts as well: 5 GiB and a byte
    // make 327681 pieces.
    const qint64 pieces = (bytes + 16383) / 16384;
    // From 3 there is room for 47 steps up to 50. For 2 GiB, 131072 pieces at 2789 per step give
    // 46 whole steps, so the bar ends at 49.
    QVERIFY(3 + pieces / piecesPerStep <= 50 || piecesPerStep == 200);
}

QTEST_GUILESS_MAIN(TestFirmwareReaders)
#include "tst_firmwarereaders.moc"

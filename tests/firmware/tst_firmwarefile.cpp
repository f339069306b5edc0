// Whether a firmware file suits the procedure that would send it: the S-record files of the flash programming,
// the power-supply images, the DSP images, and the refusal as the window and the command line show it.
#include "firmware/firmwarefile.h"
#include "testsupport/hexwriter.h"
#include "testsupport/srecordfixture.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <QtTest>

namespace {

const QByteArray kHeader = "S00F000068656C6C6F202020202000003C\n";
const QByteArray kEnd = "S804000000FB\n";

// Expects a record that ends in a single LF: the character before it is the last checksum digit.
// FB becomes F0, and a final 0 becomes 1, so the digit changes in either case. With CR LF the CR
// would be overwritten instead.
QByteArray withBadChecksum(QByteArray record) {
    record[record.size() - 2] = record.at(record.size() - 2) == '0' ? '1' : '0';
    return record;
}

// The buffer works on the by-value copy in bytes, which outlives it, and must be open before the
// check can read from it.
std::optional<firmware::FileDefect> defectOf(QByteArray bytes, bool srecords) {
    QBuffer file(&bytes);
    file.open(QIODevice::ReadOnly);
    return srecords ? firmware::srecordDefect(file) : firmware::powerSupplyImageDefect(file);
}

Device_t deviceOf(const char* code, const char* group) {
    Device_t device;
    device.code = QString::fromLatin1(code);
    device.group = QString::fromLatin1(group);
    return device;
}

} // namespace

class TestFirmwareFile : public QObject {
    Q_OBJECT

private slots:
    void srecordFiles_data();
    void srecordFiles();
    void powerSupplyImages_data();
    void powerSupplyImages();
    void dspImages_data();
    void dspImages();
    void refusalNamesFileLineAndWhatTheDeviceTakes_data();
    void refusalNamesFileLineAndWhatTheDeviceTakes();

private:
    // Rows reuse one file name, since opening with WriteOnly empties an existing file. A failure
    // ends the program through qFatal, because QVERIFY returns without a value and cannot be used
    // in a function that returns a string.
    QString writeFile(const QString& name, const QByteArray& bytes);
    QTemporaryDir files;
};

QString TestFirmwareFile::writeFile(const QString& name, const QByteArray& bytes) {
    QFile file(files.filePath(name));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(file.fileName()));
    return file.fileName();
}

void TestFirmwareFile::srecordFiles_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line"); // -1: the file suits
    QTest::addColumn<QString>("what");
    const QByteArray good = srecfixture::file({{0, 256}, {0x50000, 64}});
    QTest::newRow("srec_cat's form") << good << -1 << "";
    QByteArray crlf = good;
    crlf.replace("\n", "\r\n");
    QTest::newRow("CR LF line ends") << crlf << -1 << "";
    // Blank lines are skipped even when they hold spaces. The S8 end record after S1 data is
    // accepted as well, although S9 is its usual partner.
    QTest::newRow("blank lines between records")
        << kHeader + "\n  \n" + srecfixture::record('1', 0x10, "ab") + kEnd << -1 << "";
    QTest::newRow("no line end after the last")
        << kHeader + srecfixture::record('1', 0, "a") + "S9030000FC" << -1 << "";
    // The 16 bytes from 0xFFFFF0 end at 0xFFFFFF, the last address allowed.
    QTest::newRow("data up to the last byte of 16 MiB")
        << srecfixture::record('3', 0xFFFFF0, QByteArray(16, 'x')) + kEnd << -1 << "";

    const QByteArray data = srecfixture::record('2', 0x100, "0123456789");
    QTest::newRow("wrong checksum") << kHeader + data + withBadChecksum(data) + kEnd << 3 << "checksum";
    // 514 is the longest record the format permits: two characters for the type, two for the count
    // and 255 byte pairs.
    QTest::newRow("a 1 MB line") << kHeader + "S1" + QByteArray(1024 * 1024, '0') + "\n"
                                 << 2 << "longer than 514 characters";
    QByteArray crOnly = good;
    crOnly.replace("\n", "\r");
    QTest::newRow("CR-only line ends") << crOnly << 1 << "CR without LF";
    QTest::newRow("address at 0xFFFFFFF0")
        << kHeader + srecfixture::record('3', 0xFFFFFFF0, "abc") << 2 << "address beyond 16 MiB";
    // The start is within 16 MiB, but 16 bytes from 0xFFFFF8 reach 0x1000007, so the end of the
    // data has to be checked too.
    QTest::newRow("data running past 16 MiB")
        << srecfixture::record('3', 0xFFFFF8, QByteArray(16, 'x')) << 1 << "address beyond 16 MiB";
    QTest::newRow("reserved S4") << kHeader + "S4030000FC\n" << 2 << "unknown record type S4";
    // The count 05 announces five bytes and three follow. The checksum FA would match, so the
    // count alone is at fault.
    QTest::newRow("count that does not fit") << kHeader + "S1050000FA\n" << 2 << "byte count";
    QTest::newRow("odd number of digits") << QByteArray("S10300000FC\n") << 1 << "not an S-record";
    // The literal is split after \x7f because the E that follows is a hexadecimal digit and would
    // join the escape. The length is passed since the bytes include zeros, at which a plain C
    // string would end.
    QTest::newRow("random bytes") << QByteArray("\x7f"
                                                "ELF\x02\x01\x01\x00\x00\n\x03\x00",
                                                13)
                                  << 1 << "not an S-record";
    // 4096 bytes without a line end are also longer than 514 characters. The expected text shows
    // that a line which does not begin like a record is reported as such and not for its length.
    QTest::newRow("zeros") << QByteArray(4096, '\0') << 1 << "not an S-record";
    QTest::newRow("only a termination record") << kEnd << 0 << "no data record";
    QTest::newRow("empty") << QByteArray() << 0 << "empty";
}

void TestFirmwareFile::srecordFiles() {
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, what);
    const std::optional<firmware::FileDefect> defect = defectOf(file, true);
    // -1 stands for no defect, which keeps it apart from 0, the line of a defect that concerns the
    // whole file.
    QCOMPARE(defect ? defect->line : -1, line);
    QCOMPARE(defect ? defect->what : QString(), what);
}

void TestFirmwareFile::powerSupplyImages_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("what");
    // The memory starts out undefined, so the loop has to write each byte for the image to be the
    // same in every run.
    QByteArray image(70000, Qt::Uninitialized);
    for (int i = 0; i < image.size(); ++i)
        image[i] = char(i * 131 + 17);
    QTest::newRow("binary image") << image << -1 << "";
    // The second line begins with S1 but is no record; the first two characters must not be enough
    // to refuse an image.
    QTest::newRow("text that is no record") << QByteArray("Some release notes\nS1 is the first step\n") << -1 << "";
    QTest::newRow("S-records") << srecfixture::file({{0, 64}}) << 1 << "S-record text";
    QTest::newRow("S-records after a blank line") << "\r\n" + srecfixture::file({{0, 64}}) << 2 << "S-record text";
    // A damaged record still shows that the file is S-record text, so the form of the line counts
    // here and not its checksum.
    QTest::newRow("S-records with a wrong checksum")
        << withBadChecksum(srecfixture::record('1', 0, "abc")) << 1 << "S-record text";
    QTest::newRow("Intel HEX") << hexwriter::file({{0x3E8000, QByteArray(64, 'h')}}) << 1 << "Intel HEX text";
    QTest::newRow("empty") << QByteArray() << 0 << "empty";
}

void TestFirmwareFile::powerSupplyImages() {
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, what);
    const std::optional<firmware::FileDefect> defect = defectOf(file, false);
    QCOMPARE(defect ? defect->line : -1, line);
    QCOMPARE(defect ? defect->what : QString(), what);
}

void TestFirmwareFile::dspImages_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("line");
    QTest::addColumn<QString>("what");
    const QByteArray good = hexwriter::file({{0x3E8000, QByteArray(100, 'd')}});
    QTest::newRow("DSP image") << good << -1 << "";
    QByteArray badChecksum = good;
    badChecksum.replace(":20800000", ":20800001");
    QTest::newRow("wrong checksum") << badChecksum << 2 << "checksum";
    QTest::newRow("start segment record") << ":0400000300000000F9\r\n" + good << 1 << "record type 03";
    QTest::newRow("a long line") << ":" + QByteArray(200, '0') + "\r\n" << 1 << "longer than 127 characters";
}

void TestFirmwareFile::dspImages() {
    QFETCH(QByteArray, file);
    QFETCH(int, line);
    QFETCH(QString, what);
    // This check takes a path, so the bytes go through a real file, unlike the other two, which
    // read from an open device.
    const std::optional<firmware::FileDefect> defect = firmware::dspImageDefect(writeFile("dsp.hex", file));
    QCOMPARE(defect ? defect->line : -1, line);
    QCOMPARE(defect ? defect->what : QString(), what);
}

void TestFirmwareFile::refusalNamesFileLineAndWhatTheDeviceTakes_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<Device_t>("device");
    QTest::addColumn<QString>("problem"); // %1: the file's name
    const QByteArray data = srecfixture::record('2', 0x100, "0123456789");
    QTest::newRow("flash with a wrong checksum")
        << kHeader + data + withBadChecksum(data) + kEnd << deviceOf("2100", "SYLVEX")
        << "%1 is not an S-record file (line 3: checksum); a SYLVEX takes S-record .flash files";
    // The group is empty here, so the name ZOLQ in the message has to come from the device code.
    QTest::newRow("power-supply image to the ZOLQ")
        << QByteArray(5000, 'z') << deviceOf("1600", "")
        << "%1 is not an S-record file (line 1: not an S-record); a ZOLQ takes S-record .flash files";
    QTest::newRow("flash file to a power supply")
        << srecfixture::file({{0, 32}}) << deviceOf("1100", "TORMA-PS")
        << "%1 is not a firmware image (line 1: S-record text); a TORMA-PS takes .updt firmware images";
    // With neither code nor group the message falls back to "a power supply". An empty file has no
    // line to point at, so the brackets hold the defect alone.
    QTest::newRow("empty file to an address typed by hand")
        << QByteArray() << Device_t{}
        << "%1 is not a firmware image (empty); a power supply takes .updt firmware images";
    QTest::newRow("power-supply image to a serial bridge")
        << QByteArray(100, 'z') << deviceOf("4200", "LUMA-DRIVER")
        << "%1 is not an Intel HEX file (line 1: not an Intel HEX record); a LUMA-DRIVER takes Intel HEX .hex "
           "files";
    QTest::newRow("image that suits") << QByteArray(5000, 'z') << deviceOf("1400", "PLIX") << "";
    // Even an empty file raises no problem for this device, so no firmware format is checked for
    // it.
    QTest::newRow("anything to a current transducer") << QByteArray() << deviceOf("3100", "AMPRYX") << "";
}

void TestFirmwareFile::refusalNamesFileLineAndWhatTheDeviceTakes() {
    QFETCH(QByteArray, file);
    QFETCH(Device_t, device);
    QFETCH(QString, problem);
    const QString path = writeFile(QStringLiteral("firmware.bin"), file);
    // The file is called firmware.bin in each row, also where the image is accepted, so the
    // decision rests on the content. An empty expectation skips arg, which would warn about the
    // absent %1.
    QCOMPARE(firmware::firmwareFileProblem(QStringLiteral("shown.bin"), path, device),
             problem.isEmpty() ? problem : problem.arg(QStringLiteral("shown.bin")));
}

QTEST_APPLESS_MAIN(TestFirmwareFile)
#include "tst_firmwarefile.moc"

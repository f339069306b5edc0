/*
 * Checks the HEX parser in two ways: against hand-built records with known results, and against
 * random images that an independent reader also decodes. Addresses count 16-bit words while record
 * lengths count bytes, so 32 bytes at 0x8000 are followed by 0x8010. A parse returns 0 and leaves
 * its data in contiguousBlocks(), or returns nonzero and leaves no blocks. The helpers build test
 * data, run external programs and bring both sides into the same list of address and data pairs,
 * so one comparison covers everything.
 */
#include "firmware/parsehex.h"
#include "testsupport/hexwriter.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

using hexwriter::record;
using Blocks = QList<QPair<quint32, QByteArray>>;

// Joins the parser's two parallel lists by index, so that a comparison also catches data filed
// under the wrong address.
Blocks blocksOf(const FirmwareBlocks& blocks) {
    Blocks result;
    for (int i = 0; i < blocks.addresses.size(); ++i)
        result.append({blocks.addresses.at(i), blocks.data.at(i)});
    return result;
}

// Neighbouring bytes differ by 7 modulo 256, and seeds 1 to 3 at 32 bytes share no byte value:
// they start at 1F, 3E and 5D. Lost, swapped or misplaced data therefore shows up in a comparison.
QByteArray pattern(int size, int seed) {
    QByteArray data;
    for (int i = 0; i < size; ++i)
        data.append(char((seed * 31 + i * 7) & 0xFF));
    return data;
}

// Returns standard output on success. A program that cannot start, crashes, exits nonzero or takes
// over 30 seconds gives text starting with FAILED instead, and callers test for that prefix.
QString run(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return QStringLiteral("FAILED: ") + QString::fromLocal8Bit(process.readAllStandardError());
    return QString::fromLatin1(process.readAllStandardOutput());
}

// srec_cat writes 16-bit Intel HEX with word counts and swapped bytes; the DSP files count bytes in file order.
QByteArray fromIntel16(const QByteArray& text) {
    QByteArray out;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.isEmpty())
            continue;
        const QByteArray bytes = QByteArray::fromHex(line.mid(1));
        // Drops the four header bytes (count, two address bytes, type) and the checksum at the
        // end. An end-of-file record has five bytes in all, which leaves an empty payload.
        QByteArray payload = bytes.mid(4, bytes.size() - 5);
        for (int i = 0; i + 1 < payload.size(); i += 2)
            std::swap(payload[i], payload[i + 1]);
        // The address stays as it is, since it already counts words. The quint8 casts matter where
        // char is signed: bytes 80 90 must give 0x8090, but a sign-extended 90 would overwrite the
        // high byte with FF.
        out += record(quint8(bytes.at(3)), quint16(quint8(bytes.at(1)) << 8 | quint8(bytes.at(2))), payload) + "\r\n";
    }
    return out;
}

// Prints one line per contiguous run: its start address and its bytes, both in hexadecimal.
// segments() gives an exclusive end while tobinstr() takes an inclusive one, hence e - 1.
const char* const kSegmentsScript = "import sys\n"
                                    "from intelhex import IntelHex\n"
                                    "ih = IntelHex(sys.argv[1])\n"
                                    "for s, e in ih.segments():\n"
                                    "    print('%x %s' % (s, ih.tobinstr(s, e - 1).hex()))\n";

} // namespace

class TestParseHex : public QObject {
    Q_OBJECT

private slots:
    void file_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("result");
        QTest::addColumn<Blocks>("blocks");

        const QByteArray a = pattern(32, 1), b = pattern(32, 2), c = pattern(32, 3);
        const QByteArray eof = ":00000001FF";
        QTest::newRow("end of file only, CR LF") << eof + "\r\n" << 0 << Blocks{};
        QTest::newRow("lines after end of file are read") << eof + "\r\n" + record(0, 0x8000, a) + "\r\n"
                                                          << 0 << Blocks{{0x8000, a}};
        // a fills words 0x8000 to 0x800F, so b at 0x8010 continues the block. b ends before
        // 0x8020, so c at 0x8030 opens a second one.
        QTest::newRow("consecutive word addresses form one block")
            << record(0, 0x8000, a) + "\r\n" + record(0, 0x8010, b) + "\r\n" + record(0, 0x8030, c) + "\r\n" + eof +
                   "\r\n"
            << 0 << Blocks{{0x8000, a + b}, {0x8030, c}};
        QTest::newRow("LF line ends parse as CR LF")
            << record(0, 0x8000, a) + "\n" + record(0, 0x8010, b) + "\n" + eof + "\n"
            << 0 << Blocks{{0x8000, a + b}};
        QTest::newRow("last line without line feed")
            << record(0, 0x8000, a) + "\r\n" + record(0, 0x8010, b) << 0 << Blocks{{0x8000, a + b}};
        QTest::newRow("upper address 0") << ":020000040000FA\r\n" + record(0, 0x10, a) << 0 << Blocks{{0x10, a}};
        // The upper half counts words too: 003F gives 0x3F0000, plus 0x8000 is 0x3F8000, with no
        // halving.
        QTest::newRow("upper address 3F0000")
            << ":02000004003FBB\r\n" + record(0, 0x8000, a) + "\r\n" + record(0, 0x8010, b) << 0
            << Blocks{{0x3F8000, a + b}};
        // The first record at an address wins: b disappears, and c still joins directly behind a.
        QTest::newRow("a repeated address is dropped")
            << record(0, 0x8000, a) + "\r\n" + record(0, 0x8000, b) + "\r\n" + record(0, 0x8010, c) << 0
            << Blocks{{0x8000, a + c}};
        // Written apart, the shared words would be programmed twice and hold neither record's data.
        QTest::newRow("a longer record at a repeated address adds its tail")
            << record(0, 0x8000, a.left(16)) + "\r\n" + record(0, 0x8000, a) + "\r\n" + record(0, 0x8010, b) << 0
            << Blocks{{0x8000, a + b}};
        // The second record covers 0x8008 to 0x8017. Its first 16 bytes lie inside the block and
        // are skipped, its last 16 extend it to 0x8018, where the third record continues.
        QTest::newRow("a record that starts within the block adds what goes beyond it")
            << record(0, 0x8000, a) + "\r\n" + record(0, 0x8008, a.mid(16) + b.left(16)) + "\r\n" +
                   record(0, 0x8018, b.mid(16))
            << 0 << Blocks{{0x8000, a + b}};
        // The empty record must not claim 0x8010, or b would count as a repeat and be dropped.
        QTest::newRow("empty data record writes nothing")
            << record(0, 0x8000, a) + "\r\n" + record(0, 0x8010, {}) + "\r\n" + record(0, 0x8010, b) << 0
            << Blocks{{0x8000, a + b}};
        QTest::newRow("lower-case digits and trailing blanks") << record(0, 0x8000, a).toLower() + "  \r\n"
                                                               << 0 << Blocks{{0x8000, a}};
        QTest::newRow("empty file") << QByteArray() << 0 << Blocks{};

        QByteArray badChecksum = record(0, 0x8010, b);
        // Changes the last digit whatever it was, so the checksum is certain to be wrong.
        badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
        // One bad line discards the good records before and after it as well.
        QTest::newRow("wrong checksum rejects the file")
            << record(0, 0x8000, a) + "\r\n" + badChecksum + "\r\n" + record(0, 0x8020, c) << 1 << Blocks{};
        QTest::newRow("short line") << QByteArray(":0000000\r\n") << 1 << Blocks{};
        // A blank line between records is an error, while the line end after the last record is
        // not taken for one.
        QTest::newRow("empty line") << record(0, 0x8000, a) + "\r\n\r\n" + eof << 1 << Blocks{};
        QTest::newRow("no colon") << " " + record(0, 0x8000, a) << 1 << Blocks{};
        // The checksums in this and the next four rows are correct, so the rejection comes from
        // the record's type, address or length.
        QTest::newRow("start segment record") << QByteArray(":0400000300001000E9\r\n") << 1 << Blocks{};
        QTest::newRow("extended segment record") << QByteArray(":020000021000EC\r\n") << 1 << Blocks{};
        QTest::newRow("start linear record") << QByteArray(":0400000500001000E7\r\n") << 1 << Blocks{};
        QTest::newRow("extended linear address not at 0000") << QByteArray(":020001040000F9\r\n") << 1 << Blocks{};
        QTest::newRow("extended linear address of one byte") << QByteArray(":0100000400FB\r\n") << 1 << Blocks{};
        // The count promises 16 bytes, the line holds 4: the checksum of what is there even matches.
        QTest::newRow("count beyond the line") << QByteArray(":108000000102030466\r\n") << 1 << Blocks{};
        QTest::newRow("data beyond the count") << QByteArray(":028000000102030474\r\n") << 1 << Blocks{};
        QTest::newRow("odd number of digits") << QByteArray(":02800000010203F\r\n") << 1 << Blocks{};
        QTest::newRow("not a hexadecimal pair") << QByteArray(":0280000001G279\r\n") << 1 << Blocks{};
        // 58 data bytes make a record of 127 characters, and one blank brings it to 128. Trailing
        // blanks are otherwise accepted, so the length limit applies before they are ignored.
        QTest::newRow("line of 128 characters") << record(0, 0x8000, pattern(58, 4)) + QByteArray(128 - 127, ' ') + "\n"
                                                << 1 << Blocks{};
        QTest::newRow("line of 127 characters") << record(0, 0x8000, pattern(58, 4)) + "\n"
                                                << 0 << Blocks{{0x8000, pattern(58, 4)}};
    }

    void file() {
        QFETCH(QByteArray, content);
        QFETCH(int, result);
        QFETCH(Blocks, blocks);

        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("image.hex")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the buffered bytes to disk before the parser opens the same path.
        file.close();

        ParseHex parser;
        QCOMPARE(parser.parseFile(file.fileName()), result);
        QCOMPARE(blocksOf(parser.contiguousBlocks()), blocks);
    }

    void line_data() {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<int>("result");
        QTest::newRow("end of file") << QByteArray(":00000001FF") << 0;
        QTest::newRow("with its CR") << QByteArray(":00000001FF\r") << 0;
        // parseLine tells a checksum error (2) from a malformed line (1); parsing a whole file
        // reports 1 for both.
        QTest::newRow("wrong checksum") << QByteArray(":00000001FE") << 2;
        QTest::newRow("nine characters") << QByteArray(":00000001") << 1;
        QTest::newRow("empty") << QByteArray() << 1;
    }

    void line() {
        QFETCH(QByteArray, line);
        QFETCH(int, result);
        ParseHex parser;
        QCOMPARE(parser.parseLine(line.constData(), unsigned(line.size())), result);
    }

    void fileThatCannotBeOpened() {
        ParseHex parser;
        QCOMPARE(parser.parseFile(QStringLiteral("/nonexistent/Luma_Driver_Control_DSP.hex")), 1);
        QTemporaryDir folder;
        QCOMPARE(parser.parseFile(folder.path()), 1);
        // A device that never ends is no HEX file, and reading it must end.
        QCOMPARE(parser.parseFile(QStringLiteral("/dev/zero")), 1);
    }

    void aRejectedFileForgetsEarlierRecords() {
        ParseHex parser;
        QCOMPARE(parser.parseContent(record(0, 0x8000, pattern(16, 1))), 0);
        QCOMPARE(parser.count(), 1);
        // The first line here is valid, yet it goes too, along with the record kept from the
        // earlier call on the same parser.
        QCOMPARE(parser.parseContent(record(0, 0x8000, pattern(16, 1)) + "\r\n:020000021000EC"), 1);
        QCOMPARE(parser.count(), 0);
        QVERIFY(parser.contiguousBlocks().addresses.isEmpty());
    }

    // Random images written by srec_cat and read back by python3-intelhex: the parser's word-addressed blocks are
    // the byte segments that the independent reader sees, at half their byte address.
    void agreesWithIndependentReader() {
        const QString srecCat = QStandardPaths::findExecutable(QStringLiteral("srec_cat"));
        const QString python = QStringLiteral("/usr/bin/python3");
        // Missing tools skip the test instead of failing it. Python is started only once srec_cat
        // has been found.
        if (srecCat.isEmpty() ||
            run(python, {QStringLiteral("-c"), QStringLiteral("import intelhex")}).startsWith(QLatin1String("FAILED")))
            QSKIP("srec_cat or python3-intelhex missing (tools/install-deps.sh installs them)");

        QTemporaryDir folder;
        const QString script = folder.filePath(QStringLiteral("segments.py"));
        QFile scriptFile(script);
        QVERIFY(scriptFile.open(QIODevice::WriteOnly));
        scriptFile.write(kSegmentsScript);
        scriptFile.close();

        // The fixed seed repeats the same ranges and record sizes on each run; the data bytes come
        // from srec_cat's own -random.
        QRandomGenerator random(20240611);
        for (int round = 0; round < 12; ++round) {
            // Even byte ranges with gaps between them, some crossing a 64 Ki-word boundary.
            QStringList generate;
            // The first range starts within 0x400 words of word 0x3E8000, which is byte 0x7D0000,
            // so it can also cross a 64 KiB boundary in byte addresses.
            quint32 byteAddress = 2 * (0x3E8000 - 0x400 + random.bounded(0x800u));
            const int segments = 1 + random.bounded(4);
            for (int s = 0; s < segments; ++s) {
                const quint32 size = 2 * (1 + random.bounded(1500u));
                generate << QStringLiteral("-generate") << QString::number(byteAddress)
                         << QString::number(byteAddress + size) << QStringLiteral("-random");
                // The gap is at least one word. Touching ranges would merge into one segment.
                byteAddress += size + 2 * (1 + random.bounded(0x10000u));
            }
            const QString recordBytes = QString::number(2 * (1 + random.bounded(16)));
            const QString image = folder.filePath(QStringLiteral("image.srec"));
            // The random bytes are generated once into this image, and both HEX forms are
            // converted from it. Generating them separately would give each side different data.
            QVERIFY(
                !run(srecCat, generate + QStringList{QStringLiteral("-o"), image}).startsWith(QLatin1String("FAILED")));
            const QString intel16 =
                run(srecCat, {image, QStringLiteral("-o"), QStringLiteral("-"), QStringLiteral("-INtel_HeXadecimal_16"),
                              QStringLiteral("-obs=") + recordBytes});
            const QString byteHex = folder.filePath(QStringLiteral("bytes.hex"));
            QVERIFY(!run(srecCat, {image, QStringLiteral("-o"), byteHex, QStringLiteral("-intel")})
                         .startsWith(QLatin1String("FAILED")));
            const QString segmentsText = run(python, {script, byteHex});
            QVERIFY2(!segmentsText.startsWith(QLatin1String("FAILED")), qPrintable(segmentsText));

            Blocks expected;
            for (const QString& line : segmentsText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
                const QStringList parts = line.split(QLatin1Char(' '));
                // Halving loses nothing because the ranges start at even bytes: 0x7D0000 becomes
                // word 0x3E8000.
                expected.append({parts.at(0).toUInt(nullptr, 16) / 2, QByteArray::fromHex(parts.at(1).toLatin1())});
            }

            ParseHex parser;
            QCOMPARE(parser.parseContent(fromIntel16(intel16.toLatin1())), 0);
            QCOMPARE(blocksOf(parser.contiguousBlocks()), expected);
        }
    }
};

QTEST_GUILESS_MAIN(TestParseHex)
#include "tst_parsehex.moc"

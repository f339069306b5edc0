/*
 * Feeds Intel HEX text to dspHexDefect and compares the line and wording of the defect it finds,
 * or expects none. The content rows cover one rule at a time, the random rounds then hold the
 * check against ParseHex and planBlock, and the last test goes through real paths on disk. Record
 * addresses count 16-bit words, so 32 bytes of data cover 16 addresses. Line numbers start at 1,
 * and 0 stands for a defect of the file as a whole.
 */
#include "firmware/bootloaderpackets.h"
#include "firmware/dsphexcheck.h"
#include "firmware/parsehex.h"
#include "testsupport/hexwriter.h"

#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using firmware::HexDefect;
using Defect = std::optional<HexDefect>;
using hexwriter::record;

// QFETCH and addColumn carry values through Qt's meta-type system, which has to know the optional
// type; the macro must stand outside any namespace.
Q_DECLARE_METATYPE(Defect)

namespace {

// The seed shifts the whole sequence by 29 per step, so blocks with different seeds carry
// different bytes at the same address, which the overlap rows depend on.
QByteArray pattern(int size, int seed) {
    QByteArray data;
    for (int i = 0; i < size; ++i)
        data.append(char((seed * 29 + i * 11) & 0xFF));
    return data;
}

// Gives each record its own line end, so the position in the list, counted from 1, is the line
// number a defect must report.
QByteArray lines(const QList<QByteArray>& records) {
    QByteArray text;
    for (const QByteArray& line : records)
        text += line + "\r\n";
    return text;
}

// These records set the upper 16 bits of the address. With 003E in force, a record at 0x8000 means
// 3E8000.
const QByteArray kUpper3E = ":02000004003EBC"; // upper address 3E0000
const QByteArray kUpper3F = ":02000004003FBB";
const QByteArray kEnd = ":00000001FF";

// The result is an optional that holds a value, so it compares directly with what the check
// returns.
Defect at(int line, const QString& what) {
    return HexDefect{line, what};
}

Defect at(int line, const char* what) {
    return at(line, QString::fromLatin1(what));
}

} // namespace

class TestDspHexCheck : public QObject {
    Q_OBJECT

private slots:
    void content_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<Defect>("defect");

        const QByteArray a = pattern(32, 1), b = pattern(32, 2);
        const QString outside = QStringLiteral("data at %1, outside the DSP's flash 3E8000-3F8FFF");

        QTest::newRow("an image in the flash")
            << lines({kUpper3E, record(0, 0x8000, a), record(0, 0x8010, b), kEnd}) << Defect();
        QTest::newRow("the first and the last page of the flash")
            << hexwriter::file({{0x3E8000, pattern(512, 3)}, {0x3F8F00, pattern(512, 4)}}) << Defect();
        QTest::newRow("a record given twice")
            << lines({kUpper3E, record(0, 0x8000, a), record(0, 0x8000, a)}) << Defect();
        // 0x8008 lies eight words, or 16 bytes, into the first record. The second half of a is
        // therefore repeated unchanged and the 16 bytes of b follow as new data.
        QTest::newRow("records that overlap with the same data")
            << lines({kUpper3E, record(0, 0x8000, a), record(0, 0x8008, a.mid(16) + b.left(16))}) << Defect();
        QTest::newRow("records that overlap with other data")
            << lines({kUpper3E, record(0, 0x8000, a), record(0, 0x8008, b)})
            << at(3, QStringLiteral("overlaps line 2 with other data"));
        QTest::newRow("an overlap with an earlier record than the one before")
            << lines({kUpper3E, record(0, 0x8000, a), record(0, 0x9000, b), record(0, 0x800F, b.left(4))})
            << at(4, QStringLiteral("overlaps line 2 with other data"));
        QTest::newRow("one byte differs in a repeated record")
            << lines({kUpper3E, record(0, 0x8000, a), record(0, 0x8000, QByteArray(a).replace(31, 1, "\x01"))})
            << at(3, QStringLiteral("overlaps line 2 with other data"));

        // The last character is the low digit of the checksum, as record adds no line end.
        // Swapping it for another digit leaves the address and data intact.
        QByteArray badChecksum = record(0, 0x8010, b);
        badChecksum.back() = badChecksum.back() == '0' ? '1' : '0';
        QTest::newRow("checksum") << lines({kUpper3E, record(0, 0x8000, a), badChecksum}) << at(3, "checksum");
        QTest::newRow("end of file only") << lines({kEnd}) << at(0, "no data record");
        QTest::newRow("empty") << QByteArray() << at(0, "empty");
        QTest::newRow("a line of 1 MB") << kUpper3E + "\r\n" + QByteArray(1024 * 1024, '0') + "\r\n"
                                        << at(2, "longer than 127 characters");
        QTest::newRow("an empty line") << lines({kUpper3E, record(0, 0x8000, a), {}, kEnd}) << at(3, "empty line");
        QTest::newRow("no colon") << lines({kUpper3E, " " + record(0, 0x8000, a)}) << at(2, "not an Intel HEX record");
        QTest::newRow("not a hexadecimal pair") << lines({":0280000001G279"}) << at(1, "not an Intel HEX record");
        // The count 10 announces 16 data bytes, but four follow before the checksum.
        QTest::newRow("count beyond the line") << lines({":108000000102030466"}) << at(1, "byte count");
        QTest::newRow("start segment record") << lines({":0400000300001000E9"}) << at(1, "record type 03");
        // The checksum is right (01 + 04 + FB gives 00 in the low byte), so the length of the
        // address field is what gets reported.
        QTest::newRow("extended linear address of one byte")
            << lines({":0100000400FB"}) << at(1, "extended address record");

        QTest::newRow("data at 400000") << hexwriter::file({{0x400000, a}})
                                        << at(2, outside.arg(QStringLiteral("400000")));
        QTest::newRow("data at 0") << hexwriter::file({{0, a}}) << at(2, outside.arg(QStringLiteral("0")));
        // The record reaches into the flash, yet its first word lies outside and is the address
        // named.
        QTest::newRow("data just below the flash")
            << hexwriter::file({{0x3E7FF8, a}}) << at(2, outside.arg(QStringLiteral("3E7FF8")));
        QTest::newRow("data running past the flash")
            << lines({kUpper3F, record(0, 0x8F00, pattern(32, 5)), record(0, 0x8FF8, a)})
            << at(3, outside.arg(QStringLiteral("3F9000")));
        // The last word of the flash can only be written from a page that starts no later than 3F8F00.
        QTest::newRow("a page that starts after the last one")
            << lines({kUpper3F, record(0, 0x8FF0, a)})
            << at(2, QStringLiteral("a page at 3F8FF0; the DSP takes pages from 3E8000 to 3F8F00"));
        QTest::newRow("a block whose second page starts after the last one")
            << hexwriter::file({{0x3F8E80, pattern(600, 6)}})
            << at(18, QStringLiteral("a page at 3F8F80; the DSP takes pages from 3E8000 to 3F8F00"));
    }

    void content() {
        QFETCH(QByteArray, content);
        QFETCH(Defect, defect);
        const Defect found = firmware::dspHexDefect(content);
        // Presence is compared first, because the lines below read through both optionals.
        QCOMPARE(found.has_value(), defect.has_value());
        if (defect) {
            QCOMPARE(found->line, defect->line);
            QCOMPARE(found->what, defect->what);
        }
    }

    // What passes the check is what the procedure programs: the parser takes it, and every page it becomes lies in
    // the bootloader's range; what the page plan refuses, the check refuses.
    void agreesWithTheParserAndThePagePlan() {
        // The fixed seed gives the same blocks in each run, so a failing round can be repeated.
        QRandomGenerator random(20240612);
        for (int round = 0; round < 300; ++round) {
            QList<QPair<quint32, QByteArray>> blocks;
            const int count = 1 + random.bounded(3);
            for (int i = 0; i < count; ++i) {
                // Anywhere around the flash, or near its end, where pages start beyond the last one.
                const quint32 start =
                    round % 2 ? 0x3E7F00 + random.bounded(0x11200u) : 0x3F8C00 + random.bounded(0x400u);
                // Sizes are even, from 2 to 800 bytes, so a block holds whole words and takes up
                // to two pages. The blocks may overlap, and their different seeds then make the
                // data clash.
                blocks.append({start, pattern(2 * (1 + random.bounded(400)), round + i)});
            }
            const QByteArray content = hexwriter::file(blocks, 2 * (1 + random.bounded(16)));
            const Defect defect = firmware::dspHexDefect(content);
            ParseHex parser;
            // Zero means success. It is required in the rounds with a defect too, so the parser
            // alone does not keep such files out.
            QCOMPARE(parser.parseContent(content), 0);
            bool planned = true;
            const FirmwareBlocks parsed = parser.contiguousBlocks();
            for (qsizetype b = 0; b < parsed.addresses.size(); ++b)
                planned = planned && !bootloader::planBlock(parsed.addresses.at(b), parsed.data.at(b)).leavesRange;
            // A file without defect must be plannable, and one refused for a page start must not
            // be. Other defects, such as an overlap inside the flash, say nothing about the plan,
            // so those rounds assert nothing here.
            if (!defect)
                QVERIFY2(planned, content.left(200).constData());
            else if (defect->what.startsWith(QLatin1String("a page at")))
                QVERIFY2(!planned, qPrintable(defect->what));
        }
    }

    void file() {
        QTemporaryDir folder;
        const QString path = folder.filePath(QStringLiteral("Luma_Driver_Control_DSP.hex"));
        QCOMPARE(firmware::dspHexFileDefect(path), at(0, "not found"));
        QCOMPARE(firmware::dspHexFileDefect(folder.path()), at(0, "not a regular file"));
        // A pipe nobody writes to would block a reader for ever.
        const QString fifo = folder.filePath(QStringLiteral("fifo.hex"));
        QCOMPARE(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        QCOMPARE(firmware::dspHexFileDefect(fifo), at(0, "not a regular file"));

        // The file is created after the "not found" case, which needs the path to be unused.
        // Closing it writes the buffered bytes out before the check reads them.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(lines({kUpper3E, record(0, 0x8000, pattern(32, 1)), ":00000001FE"}));
        file.close();
        // The message shows the first argument, while the second is the path that gets read, so
        // the temporary folder must not appear in the text.
        QCOMPARE(firmware::dspHexFileProblem(QStringLiteral("fw/control.hex"), path),
                 QStringLiteral("fw/control.hex is not a usable DSP HEX file (line 3: checksum); a LUMA-DRIVER takes "
                                "Intel HEX .hex files for its two DSPs"));
    }
};

// The Q_OBJECT class is defined in this source file, so its moc output has to be included after
// it.
QTEST_GUILESS_MAIN(TestDspHexCheck)
#include "tst_dsphexcheck.moc"

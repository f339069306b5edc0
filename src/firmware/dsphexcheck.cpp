#include "firmware/dsphexcheck.h"

#include "core/filereading.h"
#include "firmware/parsehex.h"

#include <QFileInfo>
#include <QList>

#include <algorithm>
#include <cctype>

namespace firmware {

namespace {

// Flash addresses count 16-bit words, both ends included, hence the + 1 and two bytes per word.
constexpr qsizetype kFlashBytes = 2 * qsizetype(kDspFlashLastWord - kDspFlashFirstWord + 1);

QString hexWord(quint64 word) {
    return QString::number(word, 16).toUpper();
}

QByteArrayView withoutTrailingBlanks(QByteArrayView line) {
    while (!line.isEmpty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.chop(1);
    return line;
}

// Why the parser refused a line whose checksum is not the trouble, in the words of what the line should be.
QString refusedLineDefect(QByteArrayView line) {
    // The tests below run in a fixed order: each relies on the earlier ones, down to reading bytes
    // 0 and 3 only once five bytes are known to exist.
    line = withoutTrailingBlanks(line);
    if (line.isEmpty())
        return QStringLiteral("empty line");
    const QByteArray bytes = QByteArray::fromHex(line.sliced(1).toByteArray());
    // fromHex() skips characters that are not hex digits, so the digits need a test of their own.
    const bool digitsOnly = std::all_of(line.begin() + 1, line.end(), [](char c) { return std::isxdigit(uchar(c)); });
    // A colon and whole digit pairs make an odd length, and the shortest record has five bytes:
    // count, two of address, type and checksum.
    if (line.front() != ':' || !digitsOnly || line.size() % 2 == 0 || bytes.size() < 5)
        return QStringLiteral("not an Intel HEX record");
    // The count covers the data alone: ":00000001FF" has count 0 and 0 + 5 = 5 bytes.
    if (quint8(bytes.at(0)) + 5 != bytes.size())
        return QStringLiteral("byte count");
    const quint8 type = quint8(bytes.at(3));
    if (type == 0x04)
        return QStringLiteral("extended address record");
    return QStringLiteral("record type %1").arg(type, 2, 16, QLatin1Char('0'));
}

// Each byte of the flash as the records fill it, with the line that gave it.
class FlashImage {
public:
    FlashImage()
        : m_bytes(kFlashBytes, -1)
        , m_lines(kFlashBytes, 0) {}

    // The line of an earlier record that gives one of these bytes another value; 0 when none does.
    int conflict(quint32 word, const QByteArray& data, int line) {
        // The caller must have checked that the record lies in the flash, or this index runs
        // outside the lists.
        const qsizetype start = 2 * qsizetype(word - kDspFlashFirstWord);
        int other = 0;
        for (qsizetype i = 0; i < data.size() && other == 0; ++i) {
            // Going through quint8 keeps values at 0 to 255, so that a byte FF is not mistaken for
            // the -1 of an empty place.
            const short value = short(quint8(data.at(i)));
            short& held = m_bytes[start + i];
            if (held >= 0 && held != value)
                other = m_lines.at(start + i);
        }
        if (other != 0)
            return other;
        // Stored only after the whole record proved free of conflicts. Repeated equal bytes are
        // allowed and keep the line that gave them first.
        for (qsizetype i = 0; i < data.size(); ++i) {
            if (m_bytes.at(start + i) < 0) {
                m_bytes[start + i] = short(quint8(data.at(i)));
                m_lines[start + i] = line;
            }
        }
        return 0;
    }

private:
    QList<short> m_bytes; // -1: not given by any record
    QList<int> m_lines;
};

struct Record {
    quint32 word;
    qsizetype bytes;
    int line;
};

// The first page the bootloader would be sent outside its range, with the line of the record whose data it holds.
std::optional<HexDefect> pageDefect(const ParseHex& parser, const QList<Record>& records) {
    const FirmwareBlocks blocks = parser.contiguousBlocks();
    for (qsizetype b = 0; b < blocks.addresses.size(); ++b) {
        const bootloader::BlockPlan plan = bootloader::planBlock(blocks.addresses.at(b), blocks.data.at(b));
        if (!plan.leavesRange)
            continue;
        // The plan holds only the pages before the bad one, so their number gives its address: a
        // block at 3F8E80 with one good page fails at 3F8F80, beyond the last page start 3F8F00.
        const quint64 page = quint64(blocks.addresses.at(b)) + quint64(plan.pages.size()) * bootloader::kPageBytes / 2;
        int line = 0;
        for (const Record& record : records) {
            // The first test keeps the unsigned subtraction from wrapping. A record of 16 bytes at
            // 3F8F7C holds 3F8F80, as 2 * 4 is below 16.
            if (page >= record.word && 2 * (page - record.word) < quint64(record.bytes)) {
                line = record.line;
                break;
            }
        }
        return HexDefect{line, QStringLiteral("a page at %1; the DSP takes pages from %2 to %3")
                                   .arg(hexWord(page), hexWord(bootloader::kFirstProgramAddress),
                                        hexWord(bootloader::kLastProgramAddress))};
    }
    return std::nullopt;
}

} // namespace

std::optional<HexDefect> dspHexDefect(QByteArrayView content) {
    // Line by line as ParseHex::parseContent reads, so that what passes here is what the procedure programs.
    ParseHex parser;
    FlashImage flash;
    QList<Record> records;
    qsizetype start = 0;
    // A line feed at the very end starts no further line, while a blank line in between still goes
    // to the parser.
    for (int line = 1; start < content.size(); ++line) {
        qsizetype end = content.indexOf('\n', start);
        if (end < 0)
            end = content.size();
        const QByteArrayView text = content.sliced(start, end - start);
        start = end + 1;
        // Tested before parsing, so that an overlong line gets its own message.
        if (text.size() > ParseHex::kMaxLineLength)
            return HexDefect{line, QStringLiteral("longer than %1 characters").arg(ParseHex::kMaxLineLength)};
        // The count before the line is also the index of the record the line may add.
        const int before = parser.count();
        const int result = parser.parseLine(text.data(), unsigned(text.size()));
        if (result == ParseHex::LineChecksumWrong)
            return HexDefect{line, QStringLiteral("checksum")};
        if (result != ParseHex::LineAccepted)
            return HexDefect{line, refusedLineDefect(text)};
        // Accepted, but without data to place, so there is nothing to check against the flash.
        if (parser.count() == before)
            continue;

        const quint32 word = parser.recordAddress(before);
        const QByteArray& data = parser.recordBytes(before);
        // Compared in bytes, as a record may end in the middle of a word, and in 64 bits, as
        // doubling a 32-bit address could overflow. endByte is the first byte after the record.
        const quint64 firstByte = 2 * quint64(word);
        const quint64 endByte = firstByte + quint64(data.size());
        if (firstByte < 2 * quint64(kDspFlashFirstWord) || endByte > 2 * (quint64(kDspFlashLastWord) + 1)) {
            // Names the first word outside: the record's own when it starts outside, else the word
            // just after the flash, where a record that began inside runs over.
            const quint64 outside = word < kDspFlashFirstWord ? word : qMax(quint64(word), kDspFlashLastWord + 1ull);
            return HexDefect{line, QStringLiteral("data at %1, outside the DSP's flash %2-%3")
                                       .arg(hexWord(outside), hexWord(kDspFlashFirstWord), hexWord(kDspFlashLastWord))};
        }
        if (const int other = flash.conflict(word, data, line))
            return HexDefect{line, QStringLiteral("overlaps line %1 with other data").arg(other)};
        records.append({word, data.size(), line});
    }
    if (records.isEmpty())
        return HexDefect{0, content.isEmpty() ? QStringLiteral("empty") : QStringLiteral("no data record")};
    // Needs all records, because blocks join data from several lines and pages are counted from a
    // block's start.
    return pageDefect(parser, records);
}

std::optional<HexDefect> dspHexFileDefect(const QString& path) {
    // A pipe or a device would block the read, or never end.
    if (!QFileInfo(path).isFile())
        return HexDefect{0,
                         QFileInfo::exists(path) ? QStringLiteral("not a regular file") : QStringLiteral("not found")};
    QString why;
    const std::optional<QByteArray> content = readWholeFile(path, ParseHex::kMaxFileSize, &why);
    if (!content)
        return HexDefect{0, why};
    return dspHexDefect(*content);
}

QString dspHexProblem(const QString& shownName, const HexDefect& defect) {
    const QString where =
        defect.line > 0 ? QStringLiteral("line %1: %2").arg(defect.line).arg(defect.what) : defect.what;
    return QStringLiteral("%1 is not a usable DSP HEX file (%2); a LUMA-DRIVER takes Intel HEX .hex files for its two "
                          "DSPs")
        .arg(shownName, where);
}

// An empty result means that no defect was found. The file is read from `path`, while the message
// shows `shownName`.
QString dspHexFileProblem(const QString& shownName, const QString& path) {
    const std::optional<HexDefect> defect = dspHexFileDefect(path);
    return defect ? dspHexProblem(shownName, *defect) : QString();
}

} // namespace firmware

#include "firmware/srecordscan.h"

#include "firmware/hexdigit.h"

#include <QIODevice>
#include <QSet>
#include <QString>

#include <algorithm>
#include <limits>

namespace {

// readLine's limit counts the terminating zero: at most 99 bytes of text per read.
constexpr qint64 kScanLineLimit = 100;
constexpr int kAddressStart = 4;
constexpr int kProgressSteps = 70;

int addressDigits(QChar type) {
    switch (type.unicode()) {
    case '1':
        return 4;
    case '2':
        return 6;
    case '3':
        return 8;
    default:
        return 0;
    }
}

// Hexadecimal digits only: Qt's number parsing would also take a sign, blanks or "0x" and could yield a
// negative sector.
qint32 readAddress(QStringView digits) {
    if (digits.isEmpty())
        return 0;
    qint64 value = 0;
    for (QChar c : digits) {
        const int digit = hexDigitValue(c.unicode());
        if (digit < 0)
            return 0;
        value = value * 16 + digit;
    }
    return value > std::numeric_limits<qint32>::max() ? 0 : qint32(value);
}

} // namespace

namespace {

// The text of a line as the scan reads it: up to its first zero byte, in the local 8-bit code page.
QString scannedText(const QByteArray& line) {
    const qsizetype zero = line.indexOf('\0');
    return QString::fromLocal8Bit(zero < 0 ? line : line.left(zero));
}

} // namespace

int srecordSector(const QByteArray& line) {
    const QString decoded = scannedText(line);
    if (decoded.size() < 2)
        return -1;
    const int digits = addressDigits(decoded.at(1));
    if (digits == 0)
        return -1;
    return readAddress(QStringView(decoded).mid(kAddressStart, digits)) / kFlashSectorBytes;
}

int srecordEndSector(const QByteArray& line) {
    const int first = srecordSector(line);
    if (first < 0)
        return -1;
    const QString decoded = scannedText(line);
    const int digits = addressDigits(decoded.at(1));
    bool ok = false;
    const int count = QStringView(decoded).mid(2, 2).toInt(&ok, 16);
    const int dataBytes = count - digits / 2 - 1;
    if (!ok || dataBytes <= 1)
        return first;
    const qint64 last = qint64(readAddress(QStringView(decoded).mid(kAddressStart, digits))) + dataBytes - 1;
    return int(last / kFlashSectorBytes);
}

SRecordScan scanSRecordFile(QIODevice& file) {
    SRecordScan scan;
    QSet<int> seen;
    bool lineStart = true;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(kScanLineLimit);
        if (line.isEmpty())
            break;
        ++scan.lineCount;
        // The rest of a long line is no record of its own: read as one, it would have random sectors erased.
        const bool record = lineStart;
        lineStart = line.endsWith('\n');
        if (!record)
            continue;
        for (const int sector : {srecordSector(line), srecordEndSector(line)}) {
            if (sector >= 0 && !seen.contains(sector)) {
                seen.insert(sector);
                scan.sectors.append(sector);
            }
        }
    }
    return scan;
}

int linesPerFlashStep(int lineCount) {
    return std::max(1, lineCount / kProgressSteps);
}

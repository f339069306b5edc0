#include "firmware/srecordscan.h"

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

int hexDigit(QChar c) {
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

// Hexadecimal digits only: Qt's number parsing would also take a sign, blanks or "0x" and could yield a
// negative sector.
qint32 readAddress(QStringView digits) {
    if (digits.isEmpty())
        return 0;
    qint64 value = 0;
    for (QChar c : digits) {
        const int digit = hexDigit(c);
        if (digit < 0)
            return 0;
        value = value * 16 + digit;
    }
    return value > std::numeric_limits<qint32>::max() ? 0 : qint32(value);
}

} // namespace

int srecordSector(const QByteArray& line) {
    const qsizetype zero = line.indexOf('\0');
    const QString decoded = QString::fromLocal8Bit(zero < 0 ? line : line.left(zero));
    if (decoded.size() < 2)
        return -1;
    const int digits = addressDigits(decoded.at(1));
    if (digits == 0)
        return -1;
    return readAddress(QStringView(decoded).mid(kAddressStart, digits)) / kFlashSectorBytes;
}

SRecordScan scanSRecordFile(QIODevice& file) {
    SRecordScan scan;
    QSet<int> seen;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine(kScanLineLimit);
        if (line.isEmpty())
            break;
        ++scan.lineCount;
        const int sector = srecordSector(line);
        if (sector >= 0 && !seen.contains(sector)) {
            seen.insert(sector);
            scan.sectors.append(sector);
        }
    }
    return scan;
}

int linesPerFlashStep(int lineCount) {
    return std::max(1, lineCount / kProgressSteps);
}

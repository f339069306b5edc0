#include "firmware/firmwarefile.h"

#include "core/filereading.h"
#include "discovery/catalog.h"
#include "firmware/dsphexcheck.h"
#include "firmware/hexdigit.h"
#include "firmware/parsehex.h"
#include "firmware/updateprocedure.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

namespace firmware {

namespace {

// "S3", the count, a 32-bit address, 250 data bytes and the checksum: the longest record there is.
constexpr int kMaxRecordChars = 4 + 2 * 255;
// The flash holds 16 MiB.
constexpr quint64 kFlashBytes = 16 * 1024 * 1024;
// The power-supply images are read this far for a text record.
constexpr qint64 kImageLookBytes = 4096;

// The bytes the hexadecimal digits stand for; nullopt when a character is none or their number is odd.
std::optional<QList<quint8>> hexBytes(QByteArrayView digits) {
    if (digits.size() % 2 != 0)
        return std::nullopt;
    QList<quint8> bytes;
    bytes.reserve(digits.size() / 2);
    for (qsizetype i = 0; i < digits.size(); i += 2) {
        const int high = hexDigitValue(digits.at(i));
        const int low = hexDigitValue(digits.at(i + 1));
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.append(quint8(high * 16 + low));
    }
    return bytes;
}

// Address bytes of each record type; 0 for the reserved S4 and anything else.
int addressBytesOf(char type) {
    switch (type) {
    case '0':
    case '1':
    case '5':
    case '9':
        return 2;
    case '2':
    case '6':
    case '8':
        return 3;
    case '3':
    case '7':
        return 4;
    default:
        return 0;
    }
}

bool isDataRecord(char type) {
    return type == '1' || type == '2' || type == '3';
}

// What is wrong with one S-record line without its line end; empty when nothing.
QString recordDefect(QByteArrayView record, bool* data) {
    if (record.size() < 2 || record.at(0) != 'S')
        return QStringLiteral("not an S-record");
    const char type = record.at(1);
    const int addressBytes = addressBytesOf(type);
    if (addressBytes == 0)
        return QStringLiteral("unknown record type S%1").arg(QLatin1Char(type));
    const std::optional<QList<quint8>> bytes = hexBytes(record.sliced(2));
    if (!bytes || bytes->isEmpty())
        return QStringLiteral("not an S-record");
    const int count = bytes->constFirst();
    if (count != bytes->size() - 1 || count < addressBytes + 1)
        return QStringLiteral("byte count");
    quint32 sum = 0;
    for (quint8 byte : *bytes)
        sum += byte;
    if ((sum & 0xFF) != 0xFF)
        return QStringLiteral("checksum");
    *data = isDataRecord(type);
    if (!*data)
        return {};
    quint64 address = 0;
    for (int i = 0; i < addressBytes; ++i)
        address = address << 8 | bytes->at(1 + i);
    const int dataBytes = count - addressBytes - 1;
    if (address + quint64(dataBytes) > kFlashBytes)
        return QStringLiteral("address beyond 16 MiB");
    return {};
}

// The line end the procedure sends along: LF, or CR LF.
QByteArrayView withoutLineEnd(QByteArrayView line) {
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool isBlank(QByteArrayView line) {
    return std::all_of(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// An S-record or an Intel HEX record by its form: the letter or colon, then pairs of digits.
bool looksLikeRecord(QByteArrayView line, char start, int prefix) {
    return line.size() >= 10 && line.at(0) == start && hexBytes(line.sliced(prefix)).has_value();
}

QString modelName(const Device_t& device) {
    if (!device.group.isEmpty())
        return device.group;
    const QString group = catalogGroup(device.code);
    return group.isEmpty() ? device.code : group;
}

QString where(const FileDefect& defect) {
    return defect.line > 0 ? QStringLiteral("line %1: %2").arg(defect.line).arg(defect.what) : defect.what;
}

} // namespace

FirmwareKind firmwareKindOf(const QString& code) {
    switch (procedureOf(code)) {
    case UpdateProcedure::PowerSupply:
    case UpdateProcedure::PowerSupplyDcLinkSafe:
        return FirmwareKind::PowerSupplyImage;
    case UpdateProcedure::Flash:
        return FirmwareKind::SRecords;
    case UpdateProcedure::SerialBridge:
        return FirmwareKind::IntelHex;
    case UpdateProcedure::CurrentTransducer:
    case UpdateProcedure::Unknown:
        break;
    }
    return FirmwareKind::None;
}

std::optional<FileDefect> srecordDefect(QIODevice& file) {
    int line = 0;
    bool data = false;
    while (!file.atEnd()) {
        // One character more than a record with its CR LF holds: a longer line shows without reading all of it.
        const QByteArray read = file.readLine(kMaxRecordChars + 4);
        if (read.isEmpty())
            break;
        ++line;
        const QByteArrayView text = withoutLineEnd(read);
        if (isBlank(text) && (read.endsWith('\n') || file.atEnd()))
            continue;
        if (!text.startsWith('S'))
            return FileDefect{line, QStringLiteral("not an S-record")};
        if (text.contains('\r'))
            return FileDefect{line, QStringLiteral("CR without LF")};
        if (!read.endsWith('\n') && !file.atEnd())
            return FileDefect{line, QStringLiteral("longer than %1 characters").arg(kMaxRecordChars)};
        bool dataRecord = false;
        const QString defect = recordDefect(text, &dataRecord);
        if (!defect.isEmpty())
            return FileDefect{line, defect};
        data = data || dataRecord;
    }
    if (line == 0)
        return FileDefect{0, QStringLiteral("empty")};
    if (!data)
        return FileDefect{0, QStringLiteral("no data record")};
    return std::nullopt;
}

std::optional<FileDefect> powerSupplyImageDefect(QIODevice& file) {
    const QByteArray head = file.read(kImageLookBytes);
    if (head.isEmpty())
        return FileDefect{0, QStringLiteral("empty")};
    const QList<QByteArray> lines = head.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArrayView text = withoutLineEnd(lines.at(i));
        if (isBlank(text))
            continue;
        if (looksLikeRecord(text, 'S', 2) && addressBytesOf(text.at(1)) > 0)
            return FileDefect{int(i) + 1, QStringLiteral("S-record text")};
        if (looksLikeRecord(text, ':', 1))
            return FileDefect{int(i) + 1, QStringLiteral("Intel HEX text")};
        break;
    }
    return std::nullopt;
}

std::optional<FileDefect> dspImageDefect(const QString& path) {
    // The serial-bridge procedure checks its files the same way before it touches the bridge.
    if (const std::optional<HexDefect> defect = dspHexFileDefect(path))
        return FileDefect{defect->line, defect->what};
    return std::nullopt;
}

QString firmwareFileProblem(const QString& shownName, const QString& path, const Device_t& device) {
    const FirmwareKind kind = device.code.isEmpty() ? FirmwareKind::PowerSupplyImage : firmwareKindOf(device.code);
    if (kind == FirmwareKind::None)
        return {};
    const QFileInfo info(path);
    // A pipe or a device would block the check, or never end.
    if (!info.isFile())
        return QStringLiteral("%1 is no regular file").arg(shownName);
    const QString model = device.code.isEmpty() ? QStringLiteral("power supply") : modelName(device);
    std::optional<FileDefect> defect;
    QString what;
    QString takes;
    if (kind == FirmwareKind::IntelHex) {
        defect = dspImageDefect(path);
        what = QStringLiteral("an Intel HEX file");
        takes = QStringLiteral("Intel HEX .hex files");
    } else {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return QStringLiteral("%1 cannot be read: %2").arg(shownName, file.errorString());
        if (kind == FirmwareKind::SRecords) {
            defect = srecordDefect(file);
            what = QStringLiteral("an S-record file");
            takes = QStringLiteral("S-record .flash files");
        } else {
            defect = powerSupplyImageDefect(file);
            what = QStringLiteral("a firmware image");
            takes = QStringLiteral(".updt firmware images");
        }
    }
    if (!defect)
        return {};
    return QStringLiteral("%1 is not %2 (%3); a %4 takes %5").arg(shownName, what, where(*defect), model, takes);
}

} // namespace firmware

#include "firmware/parsehex.h"

#include "core/filereading.h"
#include "firmware/hexdigit.h"

namespace {

constexpr int kHeaderBytes = 4; // count, address high, address low, type

enum RecordType { DataRecord = 0x00, EndOfFileRecord = 0x01, ExtendedLinearAddressRecord = 0x04 };

} // namespace

void ParseHex::clear() {
    recordData.clear();
    recordAddresses.clear();
    recordCount = 0;
    upperAddress = 0;
    rejectedAt = 0;
    rejection = LineAccepted;
}

int ParseHex::parseFile(const QString& path) {
    clear();
    const std::optional<QByteArray> content = readWholeFile(path, kMaxFileSize);
    if (!content)
        return LineRejected;
    return parseContent(*content);
}

int ParseHex::parseContent(QByteArrayView content) {
    clear();
    qsizetype start = 0;
    int line = 0;
    while (start < content.size()) {
        ++line;
        qsizetype end = content.indexOf('\n', start);
        // A last line without a line feed still holds data.
        if (end < 0)
            end = content.size();
        const qsizetype length = end - start;
        const int result =
            length > kMaxLineLength ? int(LineRejected) : parseLine(content.data() + start, unsigned(length));
        if (result != LineAccepted) {
            // A skipped record would leave a hole in the flashed image.
            clear();
            rejectedAt = line;
            rejection = result;
            return LineRejected;
        }
        start = end + 1;
    }
    return LineAccepted;
}

int ParseHex::parseLine(const char* line, unsigned length) {
    while (length > 0 && (line[length - 1] == '\r' || line[length - 1] == ' ' || line[length - 1] == '\t'))
        --length;
    if (length < 11 || line[0] != ':' || (length - 1) % 2 != 0)
        return LineRejected;

    const unsigned byteCount = (length - 1) / 2;
    unsigned char bytes[(kMaxLineLength - 1) / 2];
    if (byteCount > sizeof bytes)
        return LineRejected;
    unsigned sum = 0;
    for (unsigned i = 0; i < byteCount; ++i) {
        const int high = hexDigitValue(line[1 + 2 * i]);
        const int low = hexDigitValue(line[2 + 2 * i]);
        if (high < 0 || low < 0)
            return LineRejected;
        bytes[i] = static_cast<unsigned char>(high * 16 + low);
        sum += bytes[i];
    }
    // The count must describe the line exactly: header, payload and checksum.
    const unsigned count = bytes[0];
    if (byteCount != kHeaderBytes + count + 1)
        return LineRejected;
    if (sum % 256 != 0)
        return LineChecksumWrong;

    const quint32 address = quint32(bytes[1]) << 8 | bytes[2];
    const unsigned char* payload = bytes + kHeaderBytes;
    switch (bytes[3]) {
    case ExtendedLinearAddressRecord:
        if (address != 0 || count != 2)
            return LineRejected;
        upperAddress = quint32(payload[0]) << 24 | quint32(payload[1]) << 16;
        return LineAccepted;
    case EndOfFileRecord:
        return LineAccepted;
    case DataRecord:
        // An empty record writes nothing, and kept it would make the next record at its address look repeated.
        if (count == 0)
            return LineAccepted;
        recordData.append(QByteArray(reinterpret_cast<const char*>(payload), count));
        recordAddresses.append(upperAddress + address);
        ++recordCount;
        return LineAccepted;
    default:
        return LineRejected;
    }
}

FirmwareBlocks ParseHex::contiguousBlocks() const {
    FirmwareBlocks blocks;
    for (int i = 0; i < recordCount; ++i) {
        const quint32 address = recordAddresses.at(i);
        const QByteArray& data = recordData.at(i);
        if (i > 0) {
            const quint64 blockStart = 2 * quint64(blocks.addresses.last());
            const quint64 blockEnd = blockStart + quint64(blocks.data.last().size());
            const quint64 start = 2 * quint64(address);
            // A record that starts within the block adds only what goes beyond it. Written as a block of its own,
            // the shared words would be programmed twice, and flash only clears bits: they would hold neither
            // record's data.
            if (start >= blockStart && start <= blockEnd) {
                blocks.data.last().append(data.mid(qsizetype(blockEnd - start)));
                continue;
            }
        }
        blocks.addresses.append(address);
        blocks.data.append(data);
    }
    return blocks;
}

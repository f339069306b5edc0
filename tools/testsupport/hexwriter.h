#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

// Intel HEX as the DSP firmware files hold it: word addresses, byte counts.
namespace hexwriter {

// One well-formed record line without line end.
inline QByteArray record(quint8 type, quint16 address, const QByteArray& payload) {
    QByteArray bytes;
    bytes.append(char(payload.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(payload);
    unsigned sum = 0;
    for (char c : std::as_const(bytes))
        sum += quint8(c);
    bytes.append(char((256 - sum % 256) % 256));
    return ':' + bytes.toHex().toUpper();
}

// Blocks at word addresses, written as records of `recordBytes` with extended linear addresses as needed.
inline QByteArray file(const QList<QPair<quint32, QByteArray>>& blocks, int recordBytes = 32) {
    QByteArray text;
    quint32 upper = 0xFFFFFFFF;
    for (const auto& [address, data] : blocks) {
        for (int offset = 0; offset < data.size(); offset += recordBytes) {
            const quint32 word = address + quint32(offset / 2);
            if ((word >> 16) != upper) {
                upper = word >> 16;
                text +=
                    record(4, 0, QByteArray::fromHex(QByteArray::number(upper, 16).rightJustified(4, '0'))) + "\r\n";
            }
            text += record(0, quint16(word & 0xFFFF), data.mid(offset, recordBytes)) + "\r\n";
        }
    }
    return text + ":00000001FF\r\n";
}

} // namespace hexwriter

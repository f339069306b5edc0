#pragma once

#include <QByteArray>
#include <QList>

// Motorola S-record files made for the tests: data records of 32 bytes with a known pattern, checksums right.
namespace srecfixture {

struct Block {
    quint32 address;
    int bytes;
};

inline QByteArray record(char type, quint32 address, const QByteArray& data) {
    const int addressBytes = type == '1' ? 2 : type == '2' ? 3 : 4;
    QByteArray body;
    body.append(char(addressBytes + data.size() + 1));
    for (int i = addressBytes - 1; i >= 0; --i)
        body.append(char((address >> (8 * i)) & 0xFF));
    body.append(data);
    quint8 sum = 0;
    for (char byte : body)
        sum += quint8(byte);
    body.append(char(~sum));
    return QByteArray("S") + type + body.toHex().toUpper() + "\n";
}

inline QByteArray pattern(quint32 address, int bytes) {
    QByteArray data;
    for (int i = 0; i < bytes; ++i)
        data.append(char(((address + quint32(i)) * 7 + 3) & 0xFF));
    return data;
}

// Header, the blocks in 32-byte records (S3 when an address needs it, else S2), termination.
inline QByteArray file(const QList<Block>& blocks) {
    QByteArray text = "S00F000068656C6C6F202020202000003C\n";
    for (const Block& block : blocks) {
        for (int offset = 0; offset < block.bytes; offset += 32) {
            const quint32 address = block.address + quint32(offset);
            const char type = address + 32 > 0xFFFFFF ? '3' : '2';
            text += record(type, address, pattern(address, std::min(32, block.bytes - offset)));
        }
    }
    return text + "S804000000FB\n";
}

} // namespace srecfixture

/*
 * Builds the byte packets for the DSP bootloader and cuts a block of program data into the pages
 * and pieces in which it is sent. The specific builders all go through packet(), so the framing is
 * in one place. planBlock() sends nothing: it returns ready write-data packets and each page's
 * address.
 */
#include "firmware/bootloaderpackets.h"

#include <QtEndian>

namespace bootloader {

namespace {

constexpr char kStart[] = {0x0C, 0x0E};
constexpr char kEnd = 0x0E;
constexpr quint32 kWordsPerPage = kPageBytes / 2;

} // namespace

// The length field is a single byte, so a payload must not exceed 255 bytes; planBlock() stays at
// 32 or fewer.
QByteArray packet(quint8 command, QByteArrayView payload) {
    QByteArray bytes(kStart, sizeof kStart);
    bytes.append(char(command));
    bytes.append(char(payload.size()));
    bytes.append(payload.data(), payload.size());
    bytes.append(kEnd);
    return bytes;
}

QByteArray erasePacket(quint8 sectorSelection) {
    const char selection = char(sectorSelection);
    return packet(kErase, QByteArrayView(&selection, 1));
}

QByteArray writePagePacket() {
    return packet(kWritePage);
}

// The address goes out high byte first: 3E8000 becomes 0C 0E 0A 04 00 3E 80 00 0E.
QByteArray setAddressPacket(quint32 wordAddress) {
    char address[4];
    qToBigEndian(wordAddress, address);
    return packet(kSetAddress, QByteArrayView(address, sizeof address));
}

QByteArray writeDataPacket(QByteArrayView data) {
    return packet(kWriteData, data);
}

bool isOutsideProgramRange(quint32 wordAddress) {
    return wordAddress < kFirstProgramAddress || wordAddress > kLastProgramAddress;
}

BlockPlan planBlock(quint32 wordAddress, QByteArrayView data) {
    BlockPlan plan;
    // Counted in 64 bits, so that stepping past FFFFFFFF cannot wrap round to a low address before
    // the range test.
    quint64 address = wordAddress;
    for (qsizetype offset = 0; offset < data.size(); offset += kPageBytes, address += kWordsPerPage) {
        if (address > 0xFFFFFFFFu || isOutsideProgramRange(quint32(address))) {
            plan.leavesRange = true;
            break;
        }
        Page page;
        page.address = quint32(address);
        // The last page is not padded: 600 bytes at 3E8000 give 16 pieces there and three at
        // 3E8100, of 32, 32 and 24 bytes.
        const QByteArrayView pageData = data.sliced(offset, qMin<qsizetype>(kPageBytes, data.size() - offset));
        for (qsizetype piece = 0; piece < pageData.size(); piece += kPieceBytes)
            page.pieces.append(
                writeDataPacket(pageData.sliced(piece, qMin<qsizetype>(kPieceBytes, pageData.size() - piece))));
        plan.pages.append(page);
    }
    return plan;
}

} // namespace bootloader

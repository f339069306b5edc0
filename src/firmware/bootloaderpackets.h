#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// The packets of the DSP bootloader: 0C 0E, command, payload length, payload, 0E.
namespace bootloader {

inline constexpr quint16 kTunnelPort = 10001;

inline constexpr quint8 kSetAddress = 0x0A;
inline constexpr quint8 kWritePage = 0x0B;
inline constexpr quint8 kWriteData = 0x0C;
inline constexpr quint8 kErase = 0x0E;
inline constexpr quint8 kEraseAllSectors = 11;

inline constexpr quint32 kFirstProgramAddress = 4096000; // word addresses, 3E8000
inline constexpr quint32 kLastProgramAddress = 4165376;  // 3F8F00, the start of the last page
inline constexpr int kPageBytes = 512;                   // 256 word addresses
inline constexpr int kPieceBytes = 32;
inline constexpr int kPiecesPerProgressStep = 51;

inline const QByteArray kEraseAnswer = QByteArrayLiteral("ACK\n");

QByteArray packet(quint8 command, QByteArrayView payload = {});
QByteArray erasePacket(quint8 sectorSelection = kEraseAllSectors);
QByteArray writePagePacket();
QByteArray setAddressPacket(quint32 wordAddress);
QByteArray writeDataPacket(QByteArrayView data);

bool isOutsideProgramRange(quint32 wordAddress);

// One page of a block as it is sent: set address, write-data pieces of at most 32 bytes, write page.
struct Page {
    quint32 address = 0;
    QList<QByteArray> pieces; // the write-data packets
};

// The pages of a block up to the first one outside the programmable range; `leavesRange` tells that one was met.
struct BlockPlan {
    QList<Page> pages;
    bool leavesRange = false;
};
BlockPlan planBlock(quint32 wordAddress, QByteArrayView data);

} // namespace bootloader

#pragma once

#include "core/firmwaredurations.h"
#include "firmware/devicechannel.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

// The power supply's upload channel (TCP 13192): the image goes out unchanged in pieces, then the device reports
// its installation as free text up to its verdict.
class UploadChannel : public DeviceChannel {
public:
    UploadChannel(const QString& host, const FirmwareDurations& durations, StopCheck stop);

    bool open() { return DeviceChannel::open(m_durations.connectMs); }
    // Writes one piece and gives it a bounded time to leave; false when the write itself failed.
    bool sendPiece(const QByteArray& piece);
    // What the device wrote during one wait of the installation, decoded as UTF-8; empty when it wrote nothing.
    QString readInstallText();
    // The connection failed otherwise than by a wait that ran out.
    bool broken() const;

private:
    FirmwareDurations m_durations;
    QStringDecoder m_utf8{QStringDecoder::Utf8};
};

#pragma once

#include "core/firmwaredurations.h"
#include "firmware/devicechannel.h"

#include <QString>

// One command and its reply on a connected device, line end included. What the device sent unasked is thrown away
// first. The reply ends at its CR, or after a wait that brings nothing, at once on a closed connection and once
// stopped, with what came until then.
QString queryDevice(QIODevice& device, const QString& command, int waitMs, const StopCheck& stop);

// The command channel of the version check and of the power supplies (TCP 10001): short text commands, each
// answered by one line.
class CommandChannel : public DeviceChannel {
public:
    CommandChannel(const QString& host, const FirmwareDurations& durations, StopCheck stop);

    bool open() { return DeviceChannel::open(m_durations.connectMs); }
    // Empty when the channel is not connected.
    QString query(const QString& command);

private:
    FirmwareDurations m_durations;
};

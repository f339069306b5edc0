#pragma once

#include "core/firmwaredurations.h"
#include "firmware/devicechannel.h"

#include <QString>

// A reply is read up to its CR or this many bytes, whichever comes first.
inline constexpr int kReplyCapBytes = 256;

struct QueryReply {
    QString text;          // line end included
    bool overlong = false; // no CR within the cap: the query failed, and nothing of the reply is kept
};

// One command and its reply on a connected device. What the device sent unasked is thrown away first. The reply
// ends at its CR, or after a wait that brings nothing, at once on a closed connection and once stopped, with what
// came until then.
QueryReply queryDevice(QIODevice& device, const QString& command, int waitMs, const StopCheck& stop);
// The log line of a query whose reply ran past the cap.
QString overlongReplyLine(const QString& command);

// The command channel of the version check and of the power supplies (TCP 10001): short text commands, each
// answered by one line.
class CommandChannel : public DeviceChannel {
public:
    CommandChannel(const QString& host, const FirmwareDurations& durations, StopCheck stop);

    bool open() { return DeviceChannel::open(m_durations.connectMs); }
    // Empty when the channel is not connected.
    QueryReply query(const QString& command);

private:
    FirmwareDurations m_durations;
};

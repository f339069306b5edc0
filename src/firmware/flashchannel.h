#pragma once

#include "core/firmwaredurations.h"
#include "firmware/devicechannel.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The beamline instrument's programming channel (TCP 10001): every command and every line of the file is
// answered by one text line.

// An answer that refuses what was sent ("ERR:..." or a NAK).
bool isRefusal(const QString& answer);

class FlashChannel : public DeviceChannel {
public:
    FlashChannel(const QString& host, const FirmwareDurations& durations, StopCheck stop);

    // A few attempts, a pause after each; true when connected.
    bool open();
    // Sends the text, after throwing away what came unasked, and waits for its answer; nullopt when none came.
    std::optional<QString> exchange(const QByteArray& text);

private:
    FirmwareDurations m_durations;
};

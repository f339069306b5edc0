#pragma once

#include "simulator/capturelog.h"

#include <QList>
#include <QString>

#include <optional>

// The simulator's capture of what reached the lab, read from the host side of the private network.
namespace e2e {

class LabCapture {
public:
    // False with the reason outside tools/netns-run.sh (KELVORA_CAPTURE not set) or when the file is missing.
    bool open(QString* why);
    // Everything that reached the lab on 30718/30719 since the last call (or since open). A fence datagram is sent
    // to each lab link and awaited first, so whatever this process sent before the call is in the result; nullopt
    // with the reason when the fences do not show up in time.
    std::optional<QList<labsim::CapturedDatagram>> takeNew(QString* why);

private:
    QString m_path;
    qint64 m_offset = 0;
    int m_fences = 0;
};

} // namespace e2e

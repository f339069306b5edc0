#pragma once

#include "simulator/labmodel.h"

#include <QByteArray>
#include <QList>

namespace labsim {

// The text dialogue of the instrument behind a serial bridge, as it arrives through the bridge's TCP tunnel:
// commands end with CR LF (a bare CR or LF ends one too), answers end with CR.
class BridgeDialogue {
public:
    explicit BridgeDialogue(LabDevice device);

    // Bytes from the client in; the answers to the commands they complete out, in order.
    QList<QByteArray> receive(const QByteArray& bytes);

    // The instrument's answer to one command without its terminator; empty when it stays silent.
    static QByteArray answer(const LabDevice& device, const QByteArray& command);

private:
    LabDevice m_device;
    QByteArray m_pending;
};

} // namespace labsim

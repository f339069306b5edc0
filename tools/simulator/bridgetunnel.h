#pragma once

#include "simulator/simulator.h"

#include <QHash>

class QTcpServer;

namespace labsim {

// TCP port 10001 of every serial bridge: the tunnel to the instrument behind it, which speaks the identification
// dialogue (refused or silent on request). It follows a bridge that moves to a new address.
class BridgeTunnel : public SimulatorModule {
public:
    QString name() const override { return QStringLiteral("bridge tunnel"); }
    bool start(LabContext& context, PortRegistry& ports, QObject* owner, QString* error) override;

private:
    QHash<int, QTcpServer*> m_servers; // by device index
};

} // namespace labsim

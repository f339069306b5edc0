#pragma once

#include "simulator.h"

namespace labsim {

// TCP port 10001 of every serial bridge: the tunnel to the instrument behind it, which speaks the identification
// dialogue (refused or silent on request).
class BridgeTunnel : public SimulatorModule {
public:
    QString name() const override { return QStringLiteral("bridge tunnel"); }
    bool start(LabContext& context, PortRegistry& ports, QObject* owner, QString* error) override;
};

} // namespace labsim

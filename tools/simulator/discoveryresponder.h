#pragma once

#include "simulator/simulator.h"

namespace labsim {

// Port 30719: instruments answer "MIRAvox Dev?" with their binary or JSON reply, to 255.255.255.255:30719 for a
// broadcast request, to the sender for a request sent to their own address.
class DiscoveryResponder : public SimulatorModule {
public:
    QString name() const override { return QStringLiteral("discovery"); }
    bool start(LabContext& context, PortRegistry& ports, QObject* owner, QString* error) override;
};

// Port 30718: serial bridges answer the bridge query with their MAC, back to the querying socket.
class BridgeQueryResponder : public SimulatorModule {
public:
    QString name() const override { return QStringLiteral("bridge query"); }
    bool start(LabContext& context, PortRegistry& ports, QObject* owner, QString* error) override;
};

} // namespace labsim

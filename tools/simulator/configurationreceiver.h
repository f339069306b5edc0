#pragma once

#include "simulator/simulator.h"

namespace labsim {

// The configuration messages: instruments take "MIRAvox Set:" on 30719 and serial bridges the bridge address
// message on 30718, by broadcast on their link or sent to their own address, when the message names them. A device
// then answers every protocol at its new address, with its new settings.
class ConfigurationReceiver : public SimulatorModule {
public:
    QString name() const override { return QStringLiteral("configuration"); }
    bool start(LabContext& context, PortRegistry& ports, QObject* owner, QString* error) override;
};

} // namespace labsim

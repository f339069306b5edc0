#pragma once

#include "simulator/simulator.h"

#include <memory>
#include <vector>

namespace labsim {

// The services of every serial bridge with a "bridge" object: the setup menu on TCP 9999, the configurable pins on
// TCP 30704 and, through the tunnel on TCP 10001, the DSP that the pins put into programming mode (only while the
// stored speed is 38400). With a state folder (kelvora-sim --bridge-state-dir) each bridge writes there, in a
// folder named after its MAC without colons: setup.in and pins.in (every byte received), state.json (stored speed,
// pins, selected DSP), dsp1.flash / dsp2.flash (the flash of words 3E8000-3F8FFF) and dsp1.json / dsp2.json.
class SerialBridgeServices : public SimulatorModule {
public:
    SerialBridgeServices();
    ~SerialBridgeServices() override;

    QString name() const override { return QStringLiteral("serial bridge services"); }
    bool start(LabContext& context, PortRegistry& ports, QObject* owner, QString* error) override;

    struct Bridge;

private:
    std::vector<std::unique_ptr<Bridge>> m_bridges;
};

} // namespace labsim

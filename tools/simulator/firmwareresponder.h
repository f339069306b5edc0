#pragma once

#include "simulator/firmwaredevice.h"
#include "simulator/simulator.h"

#include <QHash>

#include <memory>

class QTcpServer;

namespace labsim {

// TCP 10001 and 13192 of every device with an "update" entry: the power supply's commands and image upload
// with its installation report, or the beamline flash programming. With an images folder, each device keeps
// what it received there: <MAC>.updt (the upload) or <MAC>.bin (the flash), and <MAC>.json, a report of the
// last update. It follows a device that moves to a new address.
class FirmwareResponder : public SimulatorModule {
public:
    QString name() const override { return QStringLiteral("firmware update"); }
    bool start(LabContext& context, PortRegistry& ports, QObject* owner, QString* error) override;

    struct DeviceState {
        QList<QTcpServer*> servers; // by port, command first
        FlashMemory flash;
    };

private:
    QHash<int, std::shared_ptr<DeviceState>> m_devices; // by device index
};

} // namespace labsim

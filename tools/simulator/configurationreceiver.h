#pragma once

#include "simulator/simulator.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

namespace labsim {

// A change of settings that a device took.
struct TakenChange {
    QString message; // "configuration" or "bridge address"
    QHostAddress ip;
};

// One device in the settings record (--settings-record): its settings now and every change it took, in order.
struct RecordedDevice {
    QString mac;
    QString name;
    QHostAddress ip;
    QHostAddress netmask;
    QHostAddress gateway;
    bool dhcp = false;
    QList<TakenChange> taken;
};

// The record as the simulator writes it whole after every change: a JSON object whose "devices" member lists the
// lab's devices in lab order.
QByteArray settingsRecordJson(const QList<RecordedDevice>& devices);
std::optional<QList<RecordedDevice>> parseSettingsRecord(const QByteArray& json, QString* error);

// The configuration messages: instruments take "MIRAvox Set:" on 30719 and serial bridges the bridge address
// message on 30718, by broadcast on their link or sent to their own address, when the message names them. A device
// then answers every protocol at its new address, with its new settings.
class ConfigurationReceiver : public SimulatorModule {
public:
    QString name() const override { return QStringLiteral("configuration"); }
    bool start(LabContext& context, PortRegistry& ports, QObject* owner, QString* error) override;

private:
    std::shared_ptr<class SettingsRecord> m_record;
};

} // namespace labsim

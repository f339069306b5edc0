#pragma once

#include "simulator/labmodel.h"

#include <QHash>
#include <QObject>
#include <QSet>

#include <functional>
#include <memory>
#include <vector>

class QHostAddress;
class QTcpServer;
class QTcpSocket;

namespace labsim {

class UdpPort;
struct ReceivedDatagram;

// The lab as the protocol modules share it: the devices (their state may change as later protocols act on them)
// and where each device's address lives.
class LabContext {
public:
    explicit LabContext(Lab lab);

    QList<LabDevice>& devices() {
        ++m_changes;
        return m_lab.devices;
    }
    // Counts the chances the devices had to change (every access through devices()): while it stays the same, no
    // device has changed, and what was made of them still holds.
    quint64 changes() const { return m_changes; }
    const Lab& lab() const { return m_lab; }
    // Indexes of the devices that answer at `address`.
    QList<int> devicesAt(const QHostAddress& address) const;
    // Indexes of the devices whose address is on the interface `interfaceIndex` (the broadcast domain).
    QList<int> devicesOnLink(int interfaceIndex) const;
    // Those of its broadcast domain for a broadcast, those at its destination otherwise.
    QList<int> devicesReachedBy(const ReceivedDatagram& datagram) const;
    // Finds the interface of every device address; false with the missing address in `error`.
    bool locateAddresses(QString* error);

    // Told after a device has moved away from `oldAddress`, so that its sockets can follow it.
    using MoveListener = std::function<void(int index, const QHostAddress& oldAddress)>;
    void addMoveListener(MoveListener listener);
    // Gives the device a new address: puts it as /32 on the link that held the old one (unless this namespace has
    // it already), lets the sockets follow and takes the old address off the link once no device is left on it.
    // False with the reason when the address cannot be added; the device then stays where it was.
    bool moveDevice(int index, const QHostAddress& address, QString* error);

    // What the devices do, with --verbose only.
    void log(const QString& line) const;
    // One line per request answered, always: what a failed test's log shows.
    void note(const QString& line) const;
    bool verbose = false;
    QString bridgeStateDir; // where the serial bridges write their state (serialbridgeservices.h); empty: nowhere

    // Takes a connection to bridge `index`'s tunnel when something else than the instrument answers there (a DSP
    // in programming mode); false leaves it to the instrument.
    using TunnelHandler = std::function<bool(int index, QTcpSocket* socket)>;
    void setTunnelHandler(TunnelHandler handler) { m_tunnelHandler = std::move(handler); }
    bool handleTunnel(int index, QTcpSocket* socket) const { return m_tunnelHandler && m_tunnelHandler(index, socket); }
    QString imagesDir;      // where the devices keep the firmware they received; empty: nowhere
    QString settingsRecord; // where the devices record their settings and the changes they took; empty: nowhere

private:
    Lab m_lab;
    quint64 m_changes = 0;
    QHash<quint32, int> m_interfaceOf;
    // Addresses that exist for the devices only (the lab's and those added since): the ones a move may take away.
    QSet<quint32> m_deviceAddresses;
    QList<MoveListener> m_moveListeners;
    TunnelHandler m_tunnelHandler;
};

// The sockets of the lab, shared by the modules: one UdpPort per port number.
class PortRegistry {
public:
    PortRegistry(LabContext& context, QObject* owner);
    // The port, opened on first use; nullptr with the reason in `error` when it cannot be bound.
    UdpPort* udpPort(quint16 port, QString* error);

private:
    LabContext& m_context;
    QObject* m_owner;
    QHash<quint16, UdpPort*> m_udp;
};

// Opens `server` on address:port; false with the reason, naming both, in `error`.
bool listenTcp(QTcpServer* server, const QHostAddress& address, quint16 port, QString* error);

// One protocol of the instruments: what they receive on some ports and how they answer.
class SimulatorModule {
public:
    virtual ~SimulatorModule() = default;
    virtual QString name() const = 0;
    virtual bool start(LabContext& context, PortRegistry& ports, QObject* owner, QString* error) = 0;
};

// Every instrument of a lab answering on its own addresses, with all protocol modules running.
class Simulator : public QObject {
    Q_OBJECT

public:
    explicit Simulator(Lab lab, QObject* parent = nullptr);
    ~Simulator() override;

    void setVerbose(bool verbose) { m_context.verbose = verbose; }
    void setBridgeStateDir(const QString& folder) { m_context.bridgeStateDir = folder; }
    void setImagesDir(const QString& folder) { m_context.imagesDir = folder; }
    void setSettingsRecord(const QString& file) { m_context.settingsRecord = file; }
    // Binds every socket; false with the reason when any of them cannot be bound (nothing is sent then).
    bool start(QString* error);

private:
    LabContext m_context;
    PortRegistry m_ports;
    std::vector<std::unique_ptr<SimulatorModule>> m_modules;
};

} // namespace labsim

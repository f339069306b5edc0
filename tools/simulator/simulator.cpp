/*
 * Runs the lab: it finds the interface of each device address, starts the modules in a fixed order
 * and moves devices between addresses while they run. LabContext keeps the devices and the address
 * tables, PortRegistry lets modules share one UdpPort per port number, and Simulator owns both
 * together with the modules. The addresses have to be located before a module starts, since link
 * lookups and moves depend on those tables. A move changes the device first, then tells the
 * listeners, and only then takes an unused old address off the link.
 */
#include "simulator/simulator.h"

#include "simulator/bridgetunnel.h"
#include "simulator/configurationreceiver.h"
#include "simulator/discoveryresponder.h"
#include "simulator/firmwareresponder.h"
#include "simulator/hostiletraffic.h"
#include "simulator/serialbridgeservices.h"
#include "simulator/udpport.h"

#include <QNetworkInterface>
#include <QProcess>
#include <QTcpServer>

#include <cstdio>

namespace labsim {

namespace {

// The caller is blocked while ip runs, for at most this long per wait.
constexpr int kIpCommandMs = 5000;

// `ip -4 addr add|del ADDRESS/32 dev LINK` in this namespace; false with its complaint in `error`.
bool changeLinkAddress(const char* verb, const QHostAddress& address, int interfaceIndex, QString* error) {
    // An unknown index, such as the -1 that moveDevice() passes for an address without an
    // interface, gives an empty name.
    const QString link = QNetworkInterface::interfaceNameFromIndex(interfaceIndex);
    if (link.isEmpty()) {
        *error = QStringLiteral("no link with index %1").arg(interfaceIndex);
        return false;
    }
    QProcess ip;
    // ip writes its complaints to stderr; merged, they can be read with readAll() for the error
    // text.
    ip.setProcessChannelMode(QProcess::MergedChannels);
    ip.start(QStringLiteral("ip"), {QStringLiteral("-4"), QStringLiteral("addr"), QLatin1String(verb),
                                    address.toString() + QStringLiteral("/32"), QStringLiteral("dev"), link});
    // A program that cannot be started, one that takes too long, a crash and a nonzero exit code
    // all count as failure.
    if (!ip.waitForFinished(kIpCommandMs) || ip.exitStatus() != QProcess::NormalExit || ip.exitCode() != 0) {
        // The second wait lets a killed process end before the QProcess is destroyed, and has no
        // effect on one that has already finished.
        ip.kill();
        ip.waitForFinished(kIpCommandMs);
        *error = QStringLiteral("ip addr %1 %2 dev %3 failed: %4")
                     .arg(QLatin1String(verb), address.toString(), link,
                          ip.error() == QProcess::FailedToStart ? ip.errorString()
                                                                : QString::fromLocal8Bit(ip.readAll()).trimmed());
        return false;
    }
    return true;
}

} // namespace

bool listenTcp(QTcpServer* server, const QHostAddress& address, quint16 port, QString* error) {
    if (server->listen(address, port))
        return true;
    if (error)
        *error = QStringLiteral("cannot listen on TCP %1:%2: %3")
                     .arg(address.toString())
                     .arg(port)
                     .arg(server->errorString());
    return false;
}

LabContext::LabContext(Lab lab)
    : m_lab(std::move(lab)) {}

// A list, because several devices may share one address; moveDevice() relies on this to see
// whether an old address is still in use.
QList<int> LabContext::devicesAt(const QHostAddress& address) const {
    QList<int> result;
    for (int i = 0; i < m_lab.devices.size(); ++i) {
        if (m_lab.devices.at(i).ip.isEqual(address))
            result.append(i);
    }
    return result;
}

QList<int> LabContext::devicesOnLink(int interfaceIndex) const {
    QList<int> result;
    for (int i = 0; i < m_lab.devices.size(); ++i) {
        // The default of -1 keeps a device whose address is on no known interface from matching a
        // real link, as those have positive indices.
        if (m_interfaceOf.value(m_lab.devices.at(i).ip.toIPv4Address(), -1) == interfaceIndex)
            result.append(i);
    }
    return result;
}

QList<int> LabContext::devicesReachedBy(const ReceivedDatagram& datagram) const {
    // The destination of a broadcast is no device's own address, so the link it came in on decides
    // who gets it.
    return datagram.broadcast ? devicesOnLink(datagram.interfaceIndex) : devicesAt(datagram.destination);
}

bool LabContext::locateAddresses(QString* error) {
    // Both tables are rebuilt from nothing. If one IPv4 address is on two interfaces, the one
    // listed last wins.
    m_interfaceOf.clear();
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& link : interfaces) {
        for (const QNetworkAddressEntry& entry : link.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                m_interfaceOf.insert(entry.ip().toIPv4Address(), link.index());
        }
    }
    m_deviceAddresses.clear();
    for (const QHostAddress& address : m_lab.addresses()) {
        m_deviceAddresses.insert(address.toIPv4Address());
        // The first missing address ends the search, which leaves m_deviceAddresses only partly
        // filled after a failure.
        if (!m_interfaceOf.contains(address.toIPv4Address())) {
            if (error)
                *error = QStringLiteral("the address %1 is on no interface of this network namespace")
                             .arg(address.toString());
            return false;
        }
    }
    return true;
}

// Listeners run in the order they were added and get the device index and its old address; the new
// one they read from the device.
void LabContext::addMoveListener(MoveListener listener) {
    m_moveListeners.append(std::move(listener));
}

// Gives a device another address. A failure to add that address leaves the device as it was and
// calls no listener; moving to the present address succeeds without calling any.
bool LabContext::moveDevice(int index, const QHostAddress& address, QString* error) {
    LabDevice& device = devices()[index];
    const QHostAddress oldAddress = device.ip;
    if (oldAddress.isEqual(address))
        return true;
    const quint32 oldValue = oldAddress.toIPv4Address();
    const quint32 newValue = address.toIPv4Address();
    // Looked up before any change: the new address is put on the link that carries the old one.
    const int link = m_interfaceOf.value(oldValue, -1);
    QString why;
    if (!m_interfaceOf.contains(newValue)) {
        if (!changeLinkAddress("add", address, link, &why)) {
            if (error)
                *error = why;
            return false;
        }
        m_interfaceOf.insert(newValue, link);
        // Only addresses of the lab and those added here are in this set. One that the host had on
        // its own is not, so a later move away from it does not delete it from the interface.
        m_deviceAddresses.insert(newValue);
    }
    // Set before the listeners run, because they open their ports at the address they find in the
    // device.
    device.ip = address;
    for (const MoveListener& listener : std::as_const(m_moveListeners))
        listener(index, oldAddress);
    // If devices 1 and 2 share an address and only device 1 moves, the address stays for device 2.
    // The check comes after the listeners, which have by then had the chance to let go of the old
    // address.
    if (devicesAt(oldAddress).isEmpty() && m_deviceAddresses.contains(oldValue)) {
        // Left in place it would still take datagrams and connections for a device that is no longer there.
        if (changeLinkAddress("del", oldAddress, link, &why)) {
            m_interfaceOf.remove(oldValue);
            m_deviceAddresses.remove(oldValue);
        } else {
            // The move stands even so: the device already answers at its new address, and the
            // tables keep the old one because it is still on the link.
            log(why);
        }
    }
    return true;
}

void LabContext::log(const QString& line) const {
    if (verbose)
        note(line);
}

void LabContext::note(const QString& line) const {
    std::fprintf(stderr, "kelvora-sim: %s\n", qPrintable(line));
    std::fflush(stderr);
}

PortRegistry::PortRegistry(LabContext& context, QObject* owner)
    : m_context(context)
    , m_owner(owner) {
    // Registered on construction, so the UDP ports follow a move before the listeners that modules
    // add when they start.
    m_context.addMoveListener([this](int index, const QHostAddress& oldAddress) {
        const QHostAddress address = m_context.devices().at(index).ip;
        // Worked out once for all ports: the device has already moved, so an empty list means that
        // no other device needs the old address.
        const bool oldAddressUnused = m_context.devicesAt(oldAddress).isEmpty();
        for (UdpPort* udp : std::as_const(m_udp)) {
            QString why;
            if (!udp->addAddress(address, &why))
                m_context.log(why);
            if (oldAddressUnused)
                udp->removeAddress(oldAddress);
        }
    });
}

// Modules that ask for the same port number get the same UdpPort. One that fails to open is
// deleted and not remembered, so a later request tries again.
UdpPort* PortRegistry::udpPort(quint16 port, QString* error) {
    if (UdpPort* open = m_udp.value(port))
        return open;
    auto* udp = new UdpPort(port, m_context.lab().addresses(), m_owner);
    if (!udp->open(error)) {
        delete udp;
        return nullptr;
    }
    m_udp.insert(port, udp);
    return udp;
}

Simulator::Simulator(Lab lab, QObject* parent)
    : QObject(parent)
    , m_context(std::move(lab))
    , m_ports(m_context, this) {
    // This is also the order in which start() brings the modules up.
    m_modules.push_back(std::make_unique<DiscoveryResponder>());
    m_modules.push_back(std::make_unique<BridgeQueryResponder>());
    m_modules.push_back(std::make_unique<BridgeTunnel>());
    m_modules.push_back(std::make_unique<ConfigurationReceiver>());
    m_modules.push_back(std::make_unique<SerialBridgeServices>());
    m_modules.push_back(std::make_unique<FirmwareResponder>());
    m_modules.push_back(std::make_unique<HostileTraffic>());
}

Simulator::~Simulator() = default;

bool Simulator::start(QString* error) {
    if (!m_context.locateAddresses(error))
        return false;
    for (const auto& module : m_modules) {
        QString why;
        // The first failure ends the start; modules before it stay started. The name in front
        // tells which one failed, as in "serial bridge services: cannot listen on TCP ...".
        if (!module->start(m_context, m_ports, this, &why)) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(module->name(), why);
            return false;
        }
    }
    return true;
}

} // namespace labsim

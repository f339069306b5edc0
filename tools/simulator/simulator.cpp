#include "simulator.h"

#include "bridgetunnel.h"
#include "discoveryresponder.h"
#include "udpport.h"

#include <QNetworkInterface>

#include <cstdio>

namespace labsim {

LabContext::LabContext(Lab lab)
    : m_lab(std::move(lab)) {}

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
        if (m_interfaceOf.value(m_lab.devices.at(i).ip.toIPv4Address(), -1) == interfaceIndex)
            result.append(i);
    }
    return result;
}

bool LabContext::locateAddresses(QString* error) {
    m_interfaceOf.clear();
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& link : interfaces) {
        for (const QNetworkAddressEntry& entry : link.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                m_interfaceOf.insert(entry.ip().toIPv4Address(), link.index());
        }
    }
    for (const QHostAddress& address : m_lab.addresses()) {
        if (!m_interfaceOf.contains(address.toIPv4Address())) {
            if (error)
                *error = QStringLiteral("the address %1 is on no interface of this network namespace")
                             .arg(address.toString());
            return false;
        }
    }
    return true;
}

void LabContext::log(const QString& line) const {
    if (!verbose)
        return;
    std::fprintf(stderr, "kelvora-sim: %s\n", qPrintable(line));
    std::fflush(stderr);
}

PortRegistry::PortRegistry(LabContext& context, QObject* owner)
    : m_context(context)
    , m_owner(owner) {}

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
    m_modules.push_back(std::make_unique<DiscoveryResponder>());
    m_modules.push_back(std::make_unique<BridgeQueryResponder>());
    m_modules.push_back(std::make_unique<BridgeTunnel>());
}

Simulator::~Simulator() = default;

bool Simulator::start(QString* error) {
    if (!m_context.locateAddresses(error))
        return false;
    for (const auto& module : m_modules) {
        QString why;
        if (!module->start(m_context, m_ports, this, &why)) {
            if (error)
                *error = QStringLiteral("%1: %2").arg(module->name(), why);
            return false;
        }
    }
    return true;
}

} // namespace labsim

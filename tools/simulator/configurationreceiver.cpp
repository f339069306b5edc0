#include "simulator/configurationreceiver.h"

#include "simulator/configurationdecoder.h"
#include "simulator/replyencoder.h"
#include "simulator/udpport.h"

namespace labsim {

namespace {

const QByteArray kConfigurationPrefix = QByteArrayLiteral("MIRAvox Set:");
// The first bytes of the bridge address message; the bridge query on the same port begins otherwise.
const QByteArray kBridgeMessageStart = QByteArray::fromHex("000000fc");

QString describe(const ReceivedDatagram& datagram) {
    return QStringLiteral("from %1:%2 to %3")
        .arg(datagram.sender.toString())
        .arg(datagram.senderPort)
        .arg(datagram.destination.toString());
}

// What the message may change: a bridge reports no mask, gateway or DHCP flag of its own.
QString settings(const LabDevice& device) {
    if (device.behindBridge)
        return device.ip.toString();
    return QStringLiteral("%1 mask %2 gateway %3 DHCP %4")
        .arg(device.ip.toString(), device.netmask.toString(), device.gateway.toString(),
             device.dhcp ? QStringLiteral("on") : QStringLiteral("off"));
}

// Every device the datagram reached that takes the change gets the settings `changed` works out for it.
template <typename Change>
void applyToRecipients(LabContext& context, const ReceivedDatagram& datagram, const Change& change,
                       const QString& what) {
    const QList<int> recipients =
        datagram.broadcast ? context.devicesOnLink(datagram.interfaceIndex) : context.devicesAt(datagram.destination);
    bool taken = false;
    for (int index : recipients) {
        const LabDevice device = context.devices().at(index);
        if (!takesChange(device, change))
            continue;
        taken = true;
        if (device.faults.ignoreConfiguration) {
            context.log(QStringLiteral("%1 ignores the %2 %3").arg(device.label(), what, describe(datagram)));
            continue;
        }
        const LabDevice changed = withChange(device, change);
        if (settings(changed) == settings(device)) {
            // The broadcast copy after the direct one, or a repeated change.
            context.log(QStringLiteral("%1 already has %2 (%3 %4)")
                            .arg(device.label(), settings(device), what, describe(datagram)));
            continue;
        }
        QString why;
        if (!context.moveDevice(index, changed.ip, &why)) {
            context.log(QStringLiteral("%1 keeps %2: %3").arg(device.label(), settings(device), why));
            continue;
        }
        context.devices()[index] = changed;
        context.log(QStringLiteral("%1 takes %2 (%3 %4), was %5")
                        .arg(device.label(), settings(changed), what, describe(datagram), settings(device)));
    }
    if (!taken)
        context.log(QStringLiteral("%1 %2 names no device it reached").arg(what, describe(datagram)));
}

} // namespace

bool ConfigurationReceiver::start(LabContext& context, PortRegistry& ports, QObject*, QString* error) {
    UdpPort* settingsPort = ports.udpPort(kDiscoveryPort, error);
    UdpPort* bridgePort = settingsPort ? ports.udpPort(kBridgePort, error) : nullptr;
    if (!bridgePort)
        return false;
    settingsPort->addHandler([&context](const ReceivedDatagram& datagram) {
        if (!datagram.data.startsWith(kConfigurationPrefix))
            return;
        const auto change = decodeConfigurationMessage(datagram.data);
        if (!change) {
            context.log(QStringLiteral("malformed configuration message of %1 bytes %2 ignored")
                            .arg(datagram.data.size())
                            .arg(describe(datagram)));
            return;
        }
        applyToRecipients(
            context, datagram, *change,
            QStringLiteral("configuration message for %1").arg(QString::fromLatin1(change->mac.toHex(':').toUpper())));
    });
    bridgePort->addHandler([&context](const ReceivedDatagram& datagram) {
        if (!datagram.data.startsWith(kBridgeMessageStart))
            return;
        const auto change = decodeBridgeAddressMessage(datagram.data);
        if (!change) {
            context.log(QStringLiteral("malformed bridge address message of %1 bytes %2 ignored")
                            .arg(datagram.data.size())
                            .arg(describe(datagram)));
            return;
        }
        applyToRecipients(context, datagram, *change,
                          QStringLiteral("bridge address message for ..:%1")
                              .arg(QString::fromLatin1(change->macTail.toHex(':').toUpper())));
    });
    return true;
}

} // namespace labsim

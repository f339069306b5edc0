#pragma once

#include "core/addresses.h"
#include "core/options.h"
#include "core/records.h"

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

namespace netconfig {

inline constexpr quint16 kConfigurationPort = 30719;
inline constexpr quint16 kBridgeAddressPort = 30718;
// The TCP port on which the instruments take commands; the configuration message carries it.
inline constexpr quint16 kCommandPort = 10001;
inline constexpr int kConfigurationMessageSize = 36;
inline constexpr int kBridgeAddressMessageSize = 20;

using addresses::MacBytes;

// Which value a device would refuse; None when all of them are usable.
enum class RefusedValue { None, Mac, Port, Address, Netmask, Gateway };
RefusedValue refusedValue(const QString& mac, quint16 port, quint32 ip, quint32 netmask, quint32 gateway);

// Why a change was refused, naming the value the device would not take: "Nothing was sent: the new IP address
// "abc" is not a usable IPv4 address."
QString refusalText(RefusedValue refused, const QString& mac, const QString& ip, const QString& netmask,
                    const QString& gateway);

// What the user is told when applyConfiguration could hand nothing to any socket.
QString nothingSentText();

QByteArray buildConfigurationMessage(const MacBytes& mac, quint16 port, quint32 ip, quint32 netmask, quint32 gateway,
                                     int dhcp);
QByteArray buildBridgeAddressMessage(const MacBytes& mac, quint32 ip);

// Whether the direct copy of a configuration message may go to `address`: an IPv4 unicast address, not 0.0.0.0/8,
// loopback, multicast, the reserved 240/4 block (255.255.255.255 among them), nor the directed broadcast address of
// one of `interfaces`. A device reports its own address, so a faulty or hostile one could otherwise turn the direct
// copy into a broadcast or send it to this machine.
bool isDirectTarget(const QHostAddress& address, const QList<interfaces_t>& interfaces = {});

struct Readdress;

} // namespace netconfig

// Sends one device its new network settings: the configuration message straight to its current address when
// known, and both messages by broadcast from every selected interface. Nothing is received; the next scan shows
// whether the device took them.
class changeNetworkConfiguration : public QObject {
    Q_OBJECT

public:
    explicit changeNetworkConfiguration(const ConfigurationWaits& waits = {}, QObject* parent = nullptr);

    // True when the values passed the checks and at least one datagram was handed to a socket. The direct copy
    // goes only to an address that isDirectTarget accepts. Without `bridgeAddressMessage` only the configuration
    // message goes out.
    bool applyConfiguration(const QList<interfaces_t>& interfaceList, const QString& mac, quint16 port, quint32 ip,
                            quint32 netmask, quint32 gateway, int dhcp, const QHostAddress& direct = QHostAddress(),
                            bool bridgeAddressMessage = true);
    // One row per device (group, serial number, MAC, address, mask, gateway), each sent with DHCP off.
    // Returns the last row's result; unsentRows() tells which rows were not sent.
    bool applyConfigurationRows(const QList<interfaces_t>& interfaceList, const QList<QStringList>& rows);
    // applyConfigurationRows for rows that the readdress plan has worked out (planRowReaddress): each sent as its
    // plan says, the refused ones not at all.
    bool applyReaddresses(const QList<interfaces_t>& interfaceList, const QList<netconfig::Readdress>& rows);
    // What the plan says; false, and nothing sent, for a refused plan. A questioned plan is sent: the caller has
    // asked the user.
    bool applyReaddress(const QList<interfaces_t>& interfaceList, const netconfig::Readdress& readdress);
    // The indexes of the rows of the last applyConfigurationRows or applyReaddresses that were not sent, in order.
    const QList<int>& unsentRows() const { return m_unsentRows; }

private:
    int sendDirect(const QByteArray& message, const QHostAddress& to);
    int sendOnInterfaces(const QByteArray& configuration, const QByteArray& bridgeAddress);

    QList<interfaces_t> interfaces;
    QList<int> m_unsentRows;
    ConfigurationWaits m_waits;
};

/*
 * Lists the IPv4 addresses of the machine the program runs on and carries the user's ticks over
 * from an earlier list. refreshedInterfaces joins the two steps: it reads the host anew, then
 * copies each tick from the old list by interface name. The functions keep no state, so the caller
 * holds the list between calls.
 */
#include "netconfig/hostinterfaces.h"

#include <QHostAddress>
#include <QNetworkInterface>

namespace netconfig {

QList<interfaces_t> hostInterfaceEntries() {
    QList<interfaces_t> entries;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& interface : interfaces) {
        const QList<QNetworkAddressEntry> addresses = interface.addressEntries();
        for (const QNetworkAddressEntry& address : addresses) {
            bool isIpv4 = false;
            const quint32 value = address.ip().toIPv4Address(&isIpv4);
            if (!isIpv4 || value == 0 || address.ip() == QHostAddress(QHostAddress::LocalHost))
                continue;
            interfaces_t entry;
            entry.name = interface.humanReadableName();
            entry.ip = QHostAddress(value).toString();
            entry.netmask = QHostAddress(address.netmask().toIPv4Address()).toString();
            entry.selected = true;
            entries.append(entry);
        }
    }
    return entries;
}

QList<interfaces_t> keepChoicesByName(QList<interfaces_t> fresh, const QList<interfaces_t>& old) {
    for (interfaces_t& entry : fresh) {
        entry.selected = true;
        // An interface that has gone from the host drops out, because only fresh entries are
        // returned.
        for (const interfaces_t& previous : old) {
            if (previous.name == entry.name) {
                entry.selected = previous.selected;
                break;
            }
        }
    }
    return fresh;
}

QList<interfaces_t> refreshedInterfaces(const QList<interfaces_t>& current) {
    return keepChoicesByName(hostInterfaceEntries(), current);
}

} // namespace netconfig

/*
 * Describes the test network to the tests: hostInterfaces lists the live IPv4 addresses as entries
 * built by interfaceEntry, and the other functions read paths from the environment on each call.
 */
#include "testsupport/testnetwork.h"

#include <QNetworkInterface>

namespace testnet {

QList<interfaces_t> hostInterfaces() {
    QList<interfaces_t> result;
    const QList<QNetworkInterface> links = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& link : links) {
        if (link.flags().testFlag(QNetworkInterface::IsLoopBack) || !link.flags().testFlag(QNetworkInterface::IsUp))
            continue;
        for (const QNetworkAddressEntry& entry : link.addressEntries()) {
            // One entry per IPv4 address, so a link with two addresses appears twice and one with
            // only IPv6 not at all.
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                result.append(
                    interfaceEntry(link.humanReadableName(), entry.ip().toString(), entry.netmask().toString()));
        }
    }
    return result;
}

interfaces_t interfaceEntry(const QString& name, const QString& ip, const QString& netmask) {
    interfaces_t entry;
    entry.name = name;
    entry.ip = ip;
    entry.netmask = netmask;
    entry.selected = true;
    return entry;
}

// An unset variable gives an empty text, which callers can use to detect a run outside the
// network.
QString labFile() {
    return qEnvironmentVariable("KELVORA_LAB");
}

QString imagesDir() {
    return qEnvironmentVariable("KELVORA_IMAGES");
}

QString settingsRecordFile() {
    return qEnvironmentVariable("KELVORA_SETTINGS_RECORD");
}

} // namespace testnet

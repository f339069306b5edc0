#pragma once

#include "core/records.h"

#include <QList>
#include <QString>

// The private test network of tools/netns-run.sh, as seen from its host side.
namespace testnet {

inline const QString kHostAddress = QStringLiteral("10.77.0.1");       // lab0, the main lab link
inline const QString kSecondHostAddress = QStringLiteral("10.79.0.1"); // lab1, the second lab link
inline const QString kNetmask = QStringLiteral("255.255.255.0");

// Every IPv4 address of this namespace except loopback, selected, as the interface dialog would list them.
QList<interfaces_t> hostInterfaces();
// One selected entry.
interfaces_t interfaceEntry(const QString& name, const QString& ip, const QString& netmask = kNetmask);

// The lab file the simulator of this network runs (KELVORA_LAB, set by tools/netns-run.sh); empty outside it.
QString labFile();
// The folder where the simulated devices keep the firmware they received (KELVORA_IMAGES); empty outside it.
QString imagesDir();
// The file where the simulated devices record their settings and the changes they took (KELVORA_SETTINGS_RECORD);
// empty outside it.
QString settingsRecordFile();

} // namespace testnet

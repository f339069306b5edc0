/*
 * Holds the fixed tables that turn small numbers into display texts, column keys and picture
 * suffixes. Tables with the same numbering must be kept in step.
 */
#pragma once

#include <QMap>
#include <QString>

// Lookups with a missing key yield an empty string: use value(key) or the const operator[].
using ConstantTable = QMap<int, QString>;

inline const ConstantTable familyNames{
    {0, QStringLiteral("Power Supply Systems")},
    {1, QStringLiteral("Beamline")},
    {2, QStringLiteral("Current Transducers")},
    {3, QStringLiteral("MIRAvox Tools")},
};

// Shares its numbers with infoLabels: 7 is "MAC" here and "MAC Address:" there. Inserting a column
// in one table alone would pair the later keys with wrong labels.
inline const ConstantTable columnKeys{
    {0, QStringLiteral("CODE")},    {1, QStringLiteral("ID")},       {2, QStringLiteral("FAMILY")},
    {3, QStringLiteral("DEVICE")},  {4, QStringLiteral("BRAND")},    {5, QStringLiteral("SN")},
    {6, QStringLiteral("FW")},      {7, QStringLiteral("MAC")},      {8, QStringLiteral("IP")},
    {9, QStringLiteral("NETMASK")}, {10, QStringLiteral("GATEWAY")}, {11, QStringLiteral("DHCP")},
};

inline const ConstantTable infoLabels{
    {0, QStringLiteral("---")},
    {1, QStringLiteral("Module ID:")},
    {2, QStringLiteral("Group:")},
    {3, QStringLiteral("Device Description:")},
    {4, QStringLiteral("Brand:")},
    {5, QStringLiteral("Serial Number:")},
    {6, QStringLiteral("Firmware Version:")},
    {7, QStringLiteral("MAC Address:")},
    {8, QStringLiteral("IP Address:")},
    {9, QStringLiteral("SubnetMask:")},
    {10, QStringLiteral("Gateway:")},
    {11, QStringLiteral("DHCP:")},
};

// Brand 0 has an empty name, the same text that an unknown number yields through value().
inline const ConstantTable brandNames{
    {0, QString()},
    {1, QStringLiteral("PELLANOX")},
    {2, QStringLiteral("VORUNA")},
    {3, QStringLiteral("DASKELL")},
    {4, QStringLiteral("LUMIFERRAX")},
};

// Numbered as brandNames is. Brand 0 has the plain ending, while an unknown number yields no
// extension at all.
inline const ConstantTable brandIconSuffixes{
    {0, QStringLiteral(".png")},    {1, QStringLiteral("_pe.png")}, {2, QStringLiteral("_vo.png")},
    {3, QStringLiteral("_da.png")}, {4, QStringLiteral("_lu.png")},
};

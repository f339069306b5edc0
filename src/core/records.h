/*
 * Plain value records for a discovered device and for a local IPv4 address entry. Device_t::field
 * maps a column index to its member and equality walks the same indices, so the switch, fieldCount
 * and the column order have to change together.
 */
#pragma once

#include <QList>
#include <QMap>
#include <QString>

// One discovered device. Field i corresponds to entry i of columnKeys and infoLabels.
struct Device_t {
    QString code;
    QString moduleId;
    QString group;
    QString description;
    QString brand;
    QString serialNumber;
    QString firmwareVersion;
    QString mac;
    QString ip;
    QString netmask;
    QString gateway;
    QString dhcp;
    QList<QMap<QString, QString>> extraInfo;

    // Bounds the loop in operator==, which dereferences field(i) without a null check, so it must
    // not exceed the cases in field().
    static constexpr int fieldCount = 12;

    // Field by its column index (0..11); nullptr for any other index.
    QString* field(int index);
    // Casting const away is sound here: the other overload only picks an address, and the result
    // is const again.
    const QString* field(int index) const { return const_cast<Device_t*>(this)->field(index); }

    friend bool operator==(const Device_t& a, const Device_t& b);
    friend bool operator!=(const Device_t& a, const Device_t& b) { return !(a == b); }
};

inline QString* Device_t::field(int index) {
    switch (index) {
    case 0:
        return &code;
    case 1:
        return &moduleId;
    case 2:
        return &group;
    case 3:
        return &description;
    case 4:
        return &brand;
    case 5:
        return &serialNumber;
    case 6:
        return &firmwareVersion;
    case 7:
        return &mac;
    case 8:
        return &ip;
    case 9:
        return &netmask;
    case 10:
        return &gateway;
    case 11:
        return &dhcp;
    default:
        return nullptr;
    }
}

inline bool operator==(const Device_t& a, const Device_t& b) {
    for (int i = 0; i < Device_t::fieldCount; ++i) {
        if (*a.field(i) != *b.field(i))
            return false;
    }
    // extraInfo has no column index, so the loop above does not reach it.
    return a.extraInfo == b.extraInfo;
}

// One local IPv4 address entry offered for discovery and configuration messages.
struct interfaces_t {
    QString name;
    QString ip;
    QString netmask;
    bool selected = false;

    friend bool operator==(const interfaces_t& a, const interfaces_t& b) {
        return a.name == b.name && a.ip == b.ip && a.netmask == b.netmask && a.selected == b.selected;
    }
};

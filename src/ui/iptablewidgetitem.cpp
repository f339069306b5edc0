#include "ui/iptablewidgetitem.h"

#include <QHostAddress>

IpTableWidgetItem::~IpTableWidgetItem() = default;

bool IpTableWidgetItem::operator<(const QTableWidgetItem& other) const {
    const QString mine = text();
    const QString theirs = other.text();
    bool mineIsIpv4 = false;
    bool theirsIsIpv4 = false;
    const quint32 mineValue = QHostAddress(mine).toIPv4Address(&mineIsIpv4);
    const quint32 theirsValue = QHostAddress(theirs).toIPv4Address(&theirsIsIpv4);
    if (!mineIsIpv4 || !theirsIsIpv4)
        return mine < theirs;
    return mineValue < theirsValue;
}

/*
 * Turns a start and an end address into the IPv4 addresses a scan asks, and counts them without
 * building the list. rangeAddresses and rangeAddressCount share rangeBounds, so they reject the
 * same input and skip the same two addresses; only the list is cut at the limit.
 */
#include "discovery/addressrange.h"

namespace discovery {

namespace {

struct Bounds {
    // The defaults describe an empty range, with first above last.
    quint64 first = 1;
    quint64 last = 0;
    quint32 network = 0;
    quint32 broadcast = 0;
};

bool rangeBounds(const QHostAddress& start, const QHostAddress& end, Bounds& bounds) {
    if (start.protocol() != QAbstractSocket::IPv4Protocol || end.protocol() != QAbstractSocket::IPv4Protocol)
        return false;
    const quint32 s = start.toIPv4Address();
    const quint32 e = end.toIPv4Address();
    if (s > e)
        return false;
    bounds.first = s;
    bounds.last = e;
    bounds.network = s & 0xFFFFFF00u;
    bounds.broadcast = s | 0x000000FFu;
    return true;
}

} // namespace

QList<QHostAddress> rangeAddresses(const QHostAddress& start, const QHostAddress& end, bool* truncated) {
    if (truncated)
        *truncated = false;
    QList<QHostAddress> addresses;
    Bounds bounds;
    if (!rangeBounds(start, end, bounds))
        return addresses;
    // 64-bit counter: the range may end at 255.255.255.255.
    for (quint64 a = bounds.first; a <= bounds.last; ++a) {
        if (a == bounds.network || a == bounds.broadcast)
            continue;
        // Tested only when one more address is due, so a range of exactly kMaxRangeAddresses is
        // not reported as truncated.
        if (addresses.size() == kMaxRangeAddresses) {
            if (truncated)
                *truncated = true;
            break;
        }
        addresses.append(QHostAddress(quint32(a)));
    }
    return addresses;
}

quint64 rangeAddressCount(const QHostAddress& start, const QHostAddress& end) {
    Bounds bounds;
    if (!rangeBounds(start, end, bounds))
        return 0;
    quint64 count = bounds.last - bounds.first + 1;
    for (const quint64 skipped : {quint64(bounds.network), quint64(bounds.broadcast)}) {
        if (skipped >= bounds.first && skipped <= bounds.last)
            --count;
    }
    return count;
}

QHostAddress directedBroadcast(const QHostAddress& ip, const QHostAddress& netmask) {
    const quint32 address = ip.toIPv4Address();
    const quint32 mask = netmask.toIPv4Address();
    return QHostAddress((address & mask) | ~mask);
}

QString rangeLimitNote(quint64 count) {
    if (count <= quint64(kMaxRangeAddresses))
        return {};
    return QStringLiteral("This range holds %1 addresses: a scan asks only the first %2.")
        .arg(count)
        .arg(kMaxRangeAddresses);
}

} // namespace discovery

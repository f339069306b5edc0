#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>

namespace discovery {

// A range scan sends to at most this many addresses (a /16 and a little more); a larger range is cut to its
// first kMaxRangeAddresses addresses, so that the list built before sending stays small.
inline constexpr qsizetype kMaxRangeAddresses = 65536;

// The addresses from start to end inclusive, ascending, without the .0 and .255 of the start address's /24
// block; empty when either is not IPv4 or start is after end. At most kMaxRangeAddresses: *truncated (when
// given) tells whether the range was cut.
QList<QHostAddress> rangeAddresses(const QHostAddress& start, const QHostAddress& end, bool* truncated = nullptr);

// How many addresses the range holds before any cut, so that a caller can tell the user about the limit.
quint64 rangeAddressCount(const QHostAddress& start, const QHostAddress& end);
// What the user is told about a range of `count` addresses: empty unless a scan asks only part of it.
QString rangeLimitNote(quint64 count);

// (ip AND mask) OR (NOT mask): where the bridge query of an interface goes.
QHostAddress directedBroadcast(const QHostAddress& ip, const QHostAddress& netmask);

} // namespace discovery

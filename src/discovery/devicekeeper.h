#pragma once

#include "core/records.h"

#include <QList>
#include <QSet>
#include <QString>

namespace discovery {

// A scan keeps at most this many devices, as many as a range scan asks; what answers beyond that is counted, not
// kept, so that a reply flood cannot exhaust the memory.
inline constexpr qsizetype kMaxDevicesPerScan = 65536;
// Nor more than about this much memory for them: a JSON reply of 2 KB can carry a hundred extra properties, each
// far larger in memory than on the wire. Binary replies reach kMaxDevicesPerScan well before this.
inline constexpr qint64 kMaxDeviceBytesPerScan = 96 * 1024 * 1024;

// What the user is told after a scan that left `dropped` answers out; empty when it left none.
QString droppedAnswersNote(qsizetype listed, qsizetype dropped);

// What a record takes in memory, roughly: its strings, their heap blocks and the extra properties' maps.
qint64 approximateSize(const Device_t& device);

// The devices of one scan as their replies come in: the first device of each MAC (an empty MAC counts as one MAC),
// at most `cap` of them and at most about `byteBudget` bytes, with the replies beyond that counted. A hash of the
// MACs kept makes this linear.
class DeviceKeeper {
public:
    explicit DeviceKeeper(qsizetype cap = kMaxDevicesPerScan, qint64 byteBudget = kMaxDeviceBytesPerScan);

    void clear();
    // Appends the device to `devices` unless a device with its MAC was kept before, or `devices` already holds the
    // cap or the budget (then the reply is counted as dropped). True when appended.
    bool keep(QList<Device_t>& devices, Device_t device);
    // Cuts `devices` to the cap, counting what it cuts. The first `replies` entries are the discovery replies and
    // lose their last entries first: the records after them are bridges, fewer and each asked in person.
    void limit(QList<Device_t>& devices, qsizetype replies);
    void countDropped(qsizetype count) { m_dropped += count; }
    // Replies (and bridge answers) that were not kept because the cap or the budget was reached.
    qsizetype dropped() const { return m_dropped; }
    qsizetype cap() const { return m_cap; }

private:
    qsizetype m_cap;
    qint64 m_byteBudget;
    qint64 m_bytes = 0;
    QSet<QString> m_macs;
    qsizetype m_dropped = 0;
};

} // namespace discovery

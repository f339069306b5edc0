#pragma once

#include "records.h"

#include <QList>
#include <QSet>
#include <QString>

namespace discovery {

// A scan keeps at most this many devices, as many as a range scan asks; what answers beyond that is counted, not
// kept, so that a reply flood cannot exhaust the memory.
inline constexpr qsizetype kMaxDevicesPerScan = 65536;

// The devices of one scan as their replies come in: the first device of each MAC (an empty MAC counts as one MAC)
// and at most `cap` of them, with the replies beyond the cap counted. A hash of the MACs kept makes this linear.
class DeviceKeeper {
public:
    explicit DeviceKeeper(qsizetype cap = kMaxDevicesPerScan);

    void clear();
    // Appends the device to `devices` unless a device with its MAC was kept before or `devices` already holds the
    // cap (then the reply is counted as dropped). True when appended.
    bool keep(QList<Device_t>& devices, Device_t device);
    // Cuts `devices` to the cap, counting what it cuts. The first `replies` entries are the discovery replies and
    // lose their last entries first: the records after them are bridges, fewer and each asked in person.
    void limit(QList<Device_t>& devices, qsizetype replies);
    void countDropped(qsizetype count) { m_dropped += count; }
    // Replies (and bridge answers) that were not kept because the cap was reached.
    qsizetype dropped() const { return m_dropped; }
    qsizetype cap() const { return m_cap; }

private:
    qsizetype m_cap;
    QSet<QString> m_macs;
    qsizetype m_dropped = 0;
};

} // namespace discovery

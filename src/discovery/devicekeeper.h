#pragma once

#include "core/records.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace discovery {

// A scan keeps at most this many devices, as many as a range scan asks; what answers beyond that is counted, not
// kept, so that a reply flood cannot exhaust the memory.
inline constexpr qsizetype kMaxDevicesPerScan = 65536;
// Nor more than about this much memory for them: a JSON reply of 2 KB can carry a hundred extra properties, each
// far larger in memory than on the wire. Binary replies reach kMaxDevicesPerScan well before this.
inline constexpr qint64 kMaxDeviceBytesPerScan = 96 * 1024 * 1024;
// Devices listed from one source address. A genuine device answers for itself only, but a delivery of
// factory-fresh units shares one default address until each is given its own, and that is when a scan is needed
// most; beyond this, one flooding address cannot push the other devices out of the list.
inline constexpr qsizetype kMaxDevicesPerAddress = 256;
// Different MACs counted for the addresses past kMaxDevicesPerAddress, all together; beyond it they answer for
// "more than" that many.
inline constexpr qsizetype kMaxCountedFloodMacs = 1 << 20;

// What the user is told after a scan that left `dropped` answers out; empty when it left none.
QString droppedAnswersNote(qsizetype listed, qsizetype dropped);

// An address that answered for more devices than a scan lists from one address.
struct FloodingAddress {
    quint32 address = 0;   // IPv4
    qsizetype devices = 0; // the different MACs it answered for, those listed included
    qsizetype listed = 0;
    bool atLeast = false; // it answered for more than `devices`: counting had stopped
};

// "10.231.0.2 answered for 99,990 different devices; 256 are listed", one line per address, the largest first, at
// most a few of them; empty for none.
QString floodingAddressesNote(QList<FloodingAddress> floods);

// What a record takes in memory, roughly: its strings, their heap blocks and the extra properties' maps.
qint64 approximateSize(const Device_t& device);

// The devices of one scan as their replies come in: the first device of each MAC (an empty MAC counts as one MAC),
// at most `cap` of them, at most about `byteBudget` bytes and at most kMaxDevicesPerAddress from one source address,
// with the replies beyond that counted. Hashes of the MACs kept and of the addresses make this linear.
class DeviceKeeper {
public:
    explicit DeviceKeeper(qsizetype cap = kMaxDevicesPerScan, qint64 byteBudget = kMaxDeviceBytesPerScan,
                          qsizetype perAddress = kMaxDevicesPerAddress,
                          qsizetype countedFloodMacs = kMaxCountedFloodMacs);

    void clear();
    // Appends the device that came from `source` (IPv4) to `devices` unless a device with its MAC was kept before,
    // `source` has as many devices listed as it may (then the MAC is counted for the address), or `devices` already
    // holds the cap or the budget (then the reply is counted as dropped). True when appended.
    bool keep(QList<Device_t>& devices, Device_t device, quint32 source);
    // Cuts `devices` to the cap, counting what it cuts. The first `replies` entries are the discovery replies and
    // lose their last entries first: the records after them are bridges, fewer and each asked in person.
    void limit(QList<Device_t>& devices, qsizetype replies);
    void countDropped(qsizetype count) { m_dropped += count; }
    // Replies (and bridge answers) that were not kept because the cap or the budget was reached.
    qsizetype dropped() const { return m_dropped; }
    // The addresses that answered for more devices than are listed from one address, in no particular order.
    QList<FloodingAddress> floodingAddresses() const;
    qsizetype cap() const { return m_cap; }

private:
    struct Source {
        qsizetype kept = 0;
        QSet<size_t> excess; // hashes of the MACs not listed; their MACs are not held
        bool atLeast = false;
    };

    qsizetype m_cap;
    qint64 m_byteBudget;
    qsizetype m_perAddress;
    qsizetype m_countedFloodMacs;
    // The MACs kept: as numbers those in the form a binary reply gives them (`number`, read from `mac` once per
    // reply), all others as texts.
    bool contains(const QString& mac, const std::optional<quint64>& number) const;
    bool insert(const QString& mac, const std::optional<quint64>& number);
    void remove(const QString& mac, const std::optional<quint64>& number);

    qint64 m_bytes = 0;
    QSet<quint64> m_macNumbers; // those in the form a binary reply gives them
    QSet<QString> m_macTexts;   // all others, JSON replies' own texts
    QHash<quint32, Source> m_sources;
    qsizetype m_counted = 0;
    qsizetype m_dropped = 0;
};

} // namespace discovery

/*
 * Decides which of a scan's answers enter the device list, and words the notes on those left out.
 * keep() takes one reply at a time, applying the limit per source address first, then uniqueness
 * of the MAC, then the cap and the memory budget. It appends to a list the caller owns, while the
 * keeper holds the MACs, byte total and counters that must describe that same list, so clear() has
 * to go with starting a new one. Nothing here locks, so calls on one keeper must not overlap.
 */
#include "discovery/devicekeeper.h"

#include <QHostAddress>
#include <QLocale>

#include <algorithm>
#include <optional>

namespace discovery {

namespace {

// A string's heap block with its header and the allocator's share; a map entry with its nodes.
constexpr qint64 kStringOverhead = 32;
constexpr qint64 kMapEntryOverhead = 192;

// Two bytes for each UTF-16 unit plus the heap block: a 17-character MAC counts as 32 + 34 = 66
// bytes.
qint64 stringSize(const QString& text) {
    return text.isEmpty() ? 0 : kStringOverhead + 2 * text.size();
}

// The MAC as a number when its text has the form a binary reply gives it ("00:11:22:AA:BB:CC", upper case), which
// compares as the text does: a flood's MACs are then compared without hashing their text.
std::optional<quint64> macNumber(const QString& mac) {
    if (mac.size() != 17)
        return std::nullopt;
    // The twelve digits make 48 bits, so nothing is shifted out: "00:11:22:AA:BB:CC" becomes
    // 0x001122AABBCC.
    quint64 value = 0;
    for (int i = 0; i < 17; ++i) {
        const char16_t c = mac.at(i).unicode();
        // Indices 2, 5, 8, 11 and 14 must hold the colons; the rest are digits.
        if (i % 3 == 2) {
            if (c != ':')
                return std::nullopt;
            continue;
        }
        int digit = -1;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        // Lower-case digits end here too, so such a MAC is kept as text and stays distinct from
        // its upper-case spelling, as in a text comparison.
        if (digit < 0)
            return std::nullopt;
        value = value << 4 | quint64(digit);
    }
    return value;
}

// A key for counting a flood's MACs without holding them.
size_t macHash(const QString& mac, const std::optional<quint64>& number) {
    return number ? qHash(*number) : qHash(mac);
}

} // namespace

qint64 approximateSize(const Device_t& device) {
    qint64 size = qint64(sizeof(Device_t));
    for (int i = 0; i < Device_t::fieldCount; ++i)
        size += stringSize(*device.field(i));
    for (const QMap<QString, QString>& entry : device.extraInfo) {
        // Charged per map, not per property; decodeJsonReply makes a separate map for each extra
        // property, so there the two are equal.
        size += kMapEntryOverhead;
        for (auto it = entry.cbegin(); it != entry.cend(); ++it)
            size += stringSize(it.key()) + stringSize(it.value());
    }
    return size;
}

// Negative limits become 0, and a cap of 0 keeps nothing.
DeviceKeeper::DeviceKeeper(qsizetype cap, qint64 byteBudget, qsizetype perAddress, qsizetype countedFloodMacs)
    : m_cap(std::max<qsizetype>(cap, 0))
    , m_byteBudget(std::max<qint64>(byteBudget, 0))
    , m_perAddress(std::max<qsizetype>(perAddress, 0))
    , m_countedFloodMacs(std::max<qsizetype>(countedFloodMacs, 0)) {}

void DeviceKeeper::clear() {
    m_macNumbers.clear();
    m_macTexts.clear();
    m_sources.clear();
    // m_counted is the sum of the sizes of all `excess` sets, so it is reset together with
    // m_sources.
    m_counted = 0;
    m_bytes = 0;
    m_dropped = 0;
}

bool DeviceKeeper::keep(QList<Device_t>& devices, Device_t device, quint32 source) {
    // Read once: every reply of a flood comes through here.
    const std::optional<quint64> number = macNumber(device.mac);
    Source& from = m_sources[source];
    if (from.kept >= m_perAddress) {
        // A MAC that is already listed, from whichever address, is a repeat and not an excess
        // device.
        if (contains(device.mac, number))
            return false;
        const size_t hash = macHash(device.mac, number);
        // Tested before the counting limit, so a repeat of a counted MAC never sets atLeast.
        if (from.excess.contains(hash))
            return false;
        if (m_counted < m_countedFloodMacs) {
            from.excess.insert(hash);
            ++m_counted;
        } else {
            from.atLeast = true;
        }
        return false;
    }
    // Inserting doubles as the duplicate test, which saves a second lookup.
    if (!insert(device.mac, number))
        return false;
    const qint64 size = approximateSize(device);
    if (devices.size() >= m_cap || m_bytes + size > m_byteBudget) {
        // Takes back the insertion above, so the sets hold only MACs of kept devices. A later
        // reply with this MAC is then counted as dropped again: the counter is of replies, not of
        // different devices.
        remove(device.mac, number);
        ++m_dropped;
        return false;
    }
    m_bytes += size;
    ++from.kept;
    devices.append(std::move(device));
    return true;
}

bool DeviceKeeper::contains(const QString& mac, const std::optional<quint64>& number) const {
    return number ? m_macNumbers.contains(*number) : m_macTexts.contains(mac);
}

bool DeviceKeeper::insert(const QString& mac, const std::optional<quint64>& number) {
    if (!number) {
        const qsizetype before = m_macTexts.size();
        m_macTexts.insert(mac);
        return m_macTexts.size() != before;
    }
    // Room is made once, at the first MAC, to spare rehashing during a flood; the bound keeps a
    // huge cap from reserving as much.
    if (m_macNumbers.isEmpty())
        m_macNumbers.reserve(std::min<qsizetype>(m_cap, kMaxDevicesPerScan));
    const qsizetype before = m_macNumbers.size();
    m_macNumbers.insert(*number);
    return m_macNumbers.size() != before;
}

void DeviceKeeper::remove(const QString& mac, const std::optional<quint64>& number) {
    if (number)
        m_macNumbers.remove(*number);
    else
        m_macTexts.remove(mac);
}

QList<FloodingAddress> DeviceKeeper::floodingAddresses() const {
    QList<FloodingAddress> floods;
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it) {
        // `excess` can be empty with atLeast set, when other addresses had used up the shared
        // count before this one passed its limit.
        if (it->excess.isEmpty() && !it->atLeast)
            continue;
        // With 256 kept and 3 hashes in `excess`, the address is reported for 259 devices.
        floods.append({it.key(), it->kept + it->excess.size(), it->kept, it->atLeast});
    }
    return floods;
}

void DeviceKeeper::limit(QList<Device_t>& devices, qsizetype replies) {
    if (devices.size() <= m_cap)
        return;
    m_dropped += devices.size() - m_cap;
    replies = std::clamp<qsizetype>(replies, 0, devices.size());
    // With a cap of 6, 7 replies and 3 bridges, 4 are too many: entries 3 to 6 go, leaving 3
    // replies and all 3 bridges.
    const qsizetype fromReplies = std::min(devices.size() - m_cap, replies);
    devices.remove(replies - fromReplies, fromReplies);
    // Cuts bridges only if removing every reply was not enough.
    devices.resize(std::min(devices.size(), m_cap));
}

QString droppedAnswersNote(qsizetype listed, qsizetype dropped) {
    if (dropped <= 0)
        return {};
    return QStringLiteral(
               "More devices answered than a scan keeps: %1 are listed and %2 further answers were left out. "
               "A device that floods the network with answers can cause this.")
        .arg(listed)
        .arg(dropped);
}

QString floodingAddressesNote(QList<FloodingAddress> floods) {
    if (floods.isEmpty())
        return {};
    // The worst first; a hostile network may hold many such addresses, and a few of them tell the story.
    constexpr qsizetype kNamed = 8;
    // The address breaks ties, since the list comes from a hash in arbitrary order.
    std::sort(floods.begin(), floods.end(), [](const FloodingAddress& a, const FloodingAddress& b) {
        return a.devices != b.devices ? a.devices > b.devices : a.address < b.address;
    });
    const QLocale numbers(QLocale::English, QLocale::UnitedStates);
    QStringList lines;
    for (qsizetype i = 0; i < std::min(floods.size(), kNamed); ++i) {
        const FloodingAddress& flood = floods.at(i);
        lines.append(QStringLiteral("%1 answered for %2%3 different devices; %4 are listed")
                         .arg(QHostAddress(flood.address).toString(),
                              flood.atLeast ? QStringLiteral("more than ") : QString(),
                              numbers.toString(qlonglong(flood.devices)), numbers.toString(qlonglong(flood.listed))));
    }
    if (floods.size() > kNamed)
        lines.append(QStringLiteral("%1 further addresses answered for more than %2 different devices each")
                         .arg(numbers.toString(qlonglong(floods.size() - kNamed)),
                              numbers.toString(qlonglong(kMaxDevicesPerAddress))));
    return lines.join(QLatin1Char('\n')) +
           QStringLiteral("\n\nA scan lists at most %1 devices of one address, so that a device that floods the "
                          "network with answers cannot push the others out of the list.")
               .arg(numbers.toString(qlonglong(kMaxDevicesPerAddress)));
}

} // namespace discovery

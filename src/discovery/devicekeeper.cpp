#include "discovery/devicekeeper.h"

#include <QHostAddress>
#include <QLocale>

#include <algorithm>

namespace discovery {

namespace {

// A string's heap block with its header and the allocator's share; a map entry with its nodes.
constexpr qint64 kStringOverhead = 32;
constexpr qint64 kMapEntryOverhead = 192;

qint64 stringSize(const QString& text) {
    return text.isEmpty() ? 0 : kStringOverhead + 2 * text.size();
}

} // namespace

qint64 approximateSize(const Device_t& device) {
    qint64 size = qint64(sizeof(Device_t));
    for (int i = 0; i < Device_t::fieldCount; ++i)
        size += stringSize(*device.field(i));
    for (const QMap<QString, QString>& entry : device.extraInfo) {
        size += kMapEntryOverhead;
        for (auto it = entry.cbegin(); it != entry.cend(); ++it)
            size += stringSize(it.key()) + stringSize(it.value());
    }
    return size;
}

DeviceKeeper::DeviceKeeper(qsizetype cap, qint64 byteBudget, qsizetype perAddress, qsizetype countedFloodMacs)
    : m_cap(std::max<qsizetype>(cap, 0))
    , m_byteBudget(std::max<qint64>(byteBudget, 0))
    , m_perAddress(std::max<qsizetype>(perAddress, 0))
    , m_countedFloodMacs(std::max<qsizetype>(countedFloodMacs, 0)) {}

void DeviceKeeper::clear() {
    m_macs.clear();
    m_sources.clear();
    m_counted = 0;
    m_bytes = 0;
    m_dropped = 0;
}

bool DeviceKeeper::keep(QList<Device_t>& devices, Device_t device, quint32 source) {
    Source& from = m_sources[source];
    if (from.kept >= m_perAddress) {
        if (m_macs.contains(device.mac))
            return false;
        const size_t hash = qHash(device.mac);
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
    if (m_macs.isEmpty())
        m_macs.reserve(std::min<qsizetype>(m_cap, kMaxDevicesPerScan));
    const qsizetype before = m_macs.size();
    m_macs.insert(device.mac);
    if (m_macs.size() == before)
        return false;
    const qint64 size = approximateSize(device);
    if (devices.size() >= m_cap || m_bytes + size > m_byteBudget) {
        m_macs.remove(device.mac);
        ++m_dropped;
        return false;
    }
    m_bytes += size;
    ++from.kept;
    devices.append(std::move(device));
    return true;
}

QList<FloodingAddress> DeviceKeeper::floodingAddresses() const {
    QList<FloodingAddress> floods;
    for (auto it = m_sources.cbegin(); it != m_sources.cend(); ++it) {
        if (it->excess.isEmpty() && !it->atLeast)
            continue;
        floods.append({it.key(), it->kept + it->excess.size(), it->kept, it->atLeast});
    }
    return floods;
}

void DeviceKeeper::limit(QList<Device_t>& devices, qsizetype replies) {
    if (devices.size() <= m_cap)
        return;
    m_dropped += devices.size() - m_cap;
    replies = std::clamp<qsizetype>(replies, 0, devices.size());
    const qsizetype fromReplies = std::min(devices.size() - m_cap, replies);
    devices.remove(replies - fromReplies, fromReplies);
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

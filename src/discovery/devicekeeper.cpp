#include "discovery/devicekeeper.h"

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

DeviceKeeper::DeviceKeeper(qsizetype cap, qint64 byteBudget)
    : m_cap(std::max<qsizetype>(cap, 0))
    , m_byteBudget(std::max<qint64>(byteBudget, 0)) {}

void DeviceKeeper::clear() {
    m_macs.clear();
    m_bytes = 0;
    m_dropped = 0;
}

bool DeviceKeeper::keep(QList<Device_t>& devices, Device_t device) {
    if (m_macs.contains(device.mac))
        return false;
    const qint64 size = approximateSize(device);
    if (devices.size() >= m_cap || m_bytes + size > m_byteBudget) {
        ++m_dropped;
        return false;
    }
    m_bytes += size;
    m_macs.insert(device.mac);
    devices.append(std::move(device));
    return true;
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

} // namespace discovery

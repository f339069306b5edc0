#include "devicekeeper.h"

#include <algorithm>

namespace discovery {

DeviceKeeper::DeviceKeeper(qsizetype cap)
    : m_cap(std::max<qsizetype>(cap, 0)) {}

void DeviceKeeper::clear() {
    m_macs.clear();
    m_dropped = 0;
}

bool DeviceKeeper::keep(QList<Device_t>& devices, Device_t device) {
    if (m_macs.contains(device.mac))
        return false;
    if (devices.size() >= m_cap) {
        ++m_dropped;
        return false;
    }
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

} // namespace discovery

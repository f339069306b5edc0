#include "discovery/addressrange.h"
#include "discovery/replydecoder.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

using namespace discovery;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView datagram(reinterpret_cast<const char*>(data), qsizetype(size));
    quint32 sender = 0;
    if (size >= 4)
        std::memcpy(&sender, data, 4);
    const std::optional<Device_t> bridge = decodeBridgeReply(datagram, QHostAddress(sender));
    if (bridge.has_value() != (size >= 30))
        std::abort();
    if (bridge && (bridge->mac.size() != 17 || bridge->code != QLatin1String("4100")))
        std::abort();

    // The address helpers take the first bytes as addresses.
    quint32 other = 0;
    if (size >= 8)
        std::memcpy(&other, data + 4, 4);
    directedBroadcast(QHostAddress(sender), QHostAddress(other));
    // Keep the ranges small enough to build quickly, but let them cross /24 blocks and the top address.
    const quint32 end = sender + (other & 0x3FF);
    bool truncated = true;
    const QList<QHostAddress> range = rangeAddresses(QHostAddress(sender), QHostAddress(end), &truncated);
    if (truncated || quint64(range.size()) != rangeAddressCount(QHostAddress(sender), QHostAddress(end)))
        std::abort();
    return 0;
}

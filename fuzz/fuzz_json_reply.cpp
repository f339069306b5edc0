/*
 * Decodes arbitrary bytes as a JSON reply, directly and through the broadcast and unicast text
 * extractors, and aborts when a decoded extraInfo entry does not hold exactly one element.
 */
#include "discovery/replydecoder.h"

#include <cstdint>
#include <cstdlib>

using namespace discovery;

namespace {

void check(const std::optional<Device_t>& device) {
    // Refusing the input is a valid result.
    if (!device)
        return;
    for (const auto& entry : device->extraInfo) {
        if (entry.size() != 1)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView datagram(reinterpret_cast<const char*>(data), qsizetype(size));
    check(decodeJsonReply(QString::fromUtf8(datagram)));
    check(decodeJsonReply(jsonTextOfBroadcastReply(datagram)));
    check(decodeJsonReply(jsonTextOfUnicastReply(datagram)));
    return 0;
}

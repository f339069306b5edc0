#include "discovery/replydecoder.h"

#include <cstdint>
#include <cstdlib>

using namespace discovery;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArrayView datagram(reinterpret_cast<const char*>(data), qsizetype(size));
    replyKind(datagram);
    const QByteArray buffer = replyBufferOf(datagram);
    const Device_t device = decodeBinaryReply(datagram);
    // The shape of the fixed fields holds for any input, and cutting at 2048 bytes changes nothing.
    if (buffer.size() != 2048 || device.code.size() != 4 || device.mac.size() != 17 || device.ip.size() < 7 ||
        device.ip.size() > 15 || !(decodeBinaryReply(buffer) == device))
        std::abort();
    return 0;
}

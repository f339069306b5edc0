#include "bridgeprobe.h"

#include <cstdint>
#include <cstdlib>

using namespace discovery;

// The first byte sets the line limit, then each chunk is one length byte followed by that many bytes: the
// way a socket may cut an answer.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const qsizetype limit = 1 + data[0] * 4;
    LineCollector line(limit);
    size_t at = 1;
    while (at < size && !line.isComplete()) {
        const size_t length = std::min<size_t>(data[at], size - at - 1);
        const QByteArrayView chunk(reinterpret_cast<const char*>(data + at + 1), qsizetype(length));
        const qsizetype before = line.bytes().size();
        line.feed(chunk);
        if (line.bytes().size() > limit || line.bytes().size() - before > chunk.size())
            std::abort();
        at += length + 1;
    }
    if (line.isComplete() && line.bytes().size() < limit && !line.bytes().contains('\r'))
        std::abort();

    const QString text = line.text();
    const VersionAnswer version = interpretVersionAnswer(text);
    if (version.luma && !version.identified)
        std::abort();
    Device_t record = bridgeRecord(QStringLiteral("10.0.0.1"), QString::fromUtf8(line.bytes().left(17)));
    applyBridgeIdentification(record, version, text);
    return 0;
}

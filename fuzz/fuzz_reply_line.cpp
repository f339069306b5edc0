#include "discovery/bridgeprobe.h"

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

    const AnswerLine answer = line.answer();
    if (answer.status == AnswerStatus::Complete) {
        if (answer.text.size() > kMaxAnswerChars)
            std::abort();
        for (QChar c : answer.text) {
            if (c.unicode() < 0x20 || c.unicode() > 0x7E)
                std::abort();
        }
    } else if (!answer.text.isEmpty()) {
        std::abort();
    }
    const VersionAnswer version = interpretVersionAnswer(answer.text);
    if (version.luma && !version.identified)
        std::abort();
    const Device_t unidentified = bridgeRecord(QStringLiteral("10.0.0.1"), QString::fromUtf8(line.bytes().left(17)));
    Device_t record = unidentified;
    applyBridgeIdentification(record, answer, answer);
    // An answer that breaks the rules never identifies a bridge.
    if (answer.status == AnswerStatus::Broken && !(record == unidentified))
        std::abort();
    return 0;
}

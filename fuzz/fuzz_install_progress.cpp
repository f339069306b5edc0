#include "firmware/installprogress.h"
#include "firmware/powersupplyreplies.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

// Text from a power supply's upload channel (and the same bytes as command replies): the readings stay in
// their ranges and a verdict is recognised whenever a '#' came.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const InstallReading reading = readInstallText(text);
    if (reading.verdict != text.contains(QLatin1Char('#')) || (reading.accepted && !reading.verdict))
        std::abort();
    if (reading.percent && (*reading.percent < 0 || *reading.percent > 100))
        std::abort();
    if (reading.logText.size() > text.size() || (!text.contains(QStringLiteral("$:")) && reading.logText != text))
        std::abort();
    if (refusalReason(text).contains(QStringLiteral("#NAK:")) && !text.contains(QStringLiteral("#NAK:")))
        std::abort();

    outputIsOn(moduleStatus(text));
    for (int index = 0; index < 4; ++index) {
        const std::optional<float> volts = dcLinkVolts(replyField(text, index));
        if (volts && !std::isfinite(*volts))
            std::abort();
    }
    return 0;
}

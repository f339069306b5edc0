#pragma once

#include "firmware/gpiosequence.h"

#include <QString>

#include <optional>

// Which DSP of a LUMA-DRIVER a firmware file is for, from its path alone: case-sensitive, the Communication DSP
// tested first. nullopt when the path names neither.
inline std::optional<int> dspTargetOfPath(const QString& path) {
    if (path.contains(QLatin1String("Luma_Driver_Communication_DSP")))
        return gpio::kCommunicationDsp;
    if (path.contains(QLatin1String("Luma_Driver_Control_DSP")))
        return gpio::kControlDsp;
    return std::nullopt;
}

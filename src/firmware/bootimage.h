#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

inline const QString kBootImageResource = QStringLiteral(":/files/resources/luma_driver_bootloader.hex");

// The boot stream sent to a DSP's boot ROM: the file at `path` (the "DSP boot image" setting) or, when the path
// is empty, the built-in image. nullopt when it cannot be read.
std::optional<QByteArray> readBootImage(const QString& path);

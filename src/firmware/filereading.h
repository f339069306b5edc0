#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The whole file, or nullopt when it cannot be read or holds more than `maxSize` bytes (also a device or a pipe
// that never ends).
std::optional<QByteArray> readWholeFile(const QString& path, qint64 maxSize);

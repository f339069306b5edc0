#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The whole file, or nullopt when it cannot be read or holds more than `maxSize` bytes (also a device or a pipe
// that never ends); `why` (when given) then receives the reason in plain words.
std::optional<QByteArray> readWholeFile(const QString& path, qint64 maxSize, QString* why = nullptr);

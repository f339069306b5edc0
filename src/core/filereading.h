#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// The whole file, or nullopt when it cannot be read or holds more than `maxSize` bytes (also a device or a pipe
// that never ends); `why` (when given) then receives the reason in plain words.
std::optional<QByteArray> readWholeFile(const QString& path, qint64 maxSize, QString* why = nullptr);
// The same for a regular file only, named by its path as the system spells it (also one that is not UTF-8): a
// folder, a pipe or a device is refused at once, with what it is in `why`.
std::optional<QByteArray> readRegularFile(const QByteArray& localPath, qint64 maxSize, QString* why = nullptr);

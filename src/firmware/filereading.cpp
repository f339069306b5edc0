/*
 * Reads a file into memory in 64 KiB chunks under a size limit.
 */
#include "filereading.h"

#include <QFile>

std::optional<QByteArray> readWholeFile(const QString& path, qint64 maxSize) {
    constexpr qint64 kChunk = 64 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxSize)
        return std::nullopt;
    QByteArray content;
    // Counts the bytes really read, since size() can report 0 for a device or pipe.
    while (content.size() <= maxSize) {
        const QByteArray chunk = file.read(kChunk);
        if (chunk.isEmpty())
            break;
        content.append(chunk);
    }
    if (file.error() != QFileDevice::NoError || content.size() > maxSize)
        return std::nullopt;
    return content;
}

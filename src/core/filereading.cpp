#include "core/filereading.h"

#include <QFile>

namespace {

std::optional<QByteArray> refused(QString* why, const QString& reason) {
    if (why)
        *why = reason;
    return std::nullopt;
}

QString tooLarge(qint64 maxSize) {
    return QStringLiteral("larger than %1 bytes").arg(maxSize);
}

} // namespace

std::optional<QByteArray> readWholeFile(const QString& path, qint64 maxSize, QString* why) {
    constexpr qint64 kChunk = 64 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(why, file.errorString());
    if (file.size() > maxSize)
        return refused(why, tooLarge(maxSize));
    QByteArray content;
    while (content.size() <= maxSize) {
        const QByteArray chunk = file.read(kChunk);
        if (chunk.isEmpty())
            break;
        content.append(chunk);
    }
    if (file.error() != QFileDevice::NoError)
        return refused(why, file.errorString());
    if (content.size() > maxSize)
        return refused(why, tooLarge(maxSize));
    return content;
}

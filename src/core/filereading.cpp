/*
 * Reads a whole file into memory up to a size limit. Both public functions open the file in their
 * own way and leave the reading to readOpened; readRegularFile first checks the type on the
 * descriptor it has opened, so what was checked is what is read. Failures go through refused,
 * which fills in the reason and returns nullopt.
 */
#include "core/filereading.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::optional<QByteArray> refused(QString* why, const QString& reason) {
    if (why)
        *why = reason;
    return std::nullopt;
}

QString tooLarge(qint64 maxSize) {
    return QStringLiteral("larger than %1 bytes").arg(maxSize);
}

std::optional<QByteArray> readOpened(QFile& file, qint64 maxSize, QString* why) {
    constexpr qint64 kChunk = 64 * 1024;
    if (file.size() > maxSize)
        return refused(why, tooLarge(maxSize));
    QByteArray content;
    // A device or a pipe may report the size 0, so the limit is also kept while reading; at most
    // one chunk goes past it.
    while (content.size() <= maxSize) {
        const QByteArray chunk = file.read(kChunk);
        if (chunk.isEmpty())
            break;
        content.append(chunk);
    }
    // An empty chunk means the end or an error, and only the error state tells which.
    if (file.error() != QFileDevice::NoError)
        return refused(why, file.errorString());
    if (content.size() > maxSize)
        return refused(why, tooLarge(maxSize));
    return content;
}

QString notRegular(mode_t mode) {
    if (S_ISDIR(mode))
        return QStringLiteral("a folder, not a file");
    if (S_ISFIFO(mode))
        return QStringLiteral("a pipe (FIFO), not a regular file");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("a device, not a regular file");
    if (S_ISSOCK(mode))
        return QStringLiteral("a socket, not a regular file");
    return QStringLiteral("not a regular file");
}

} // namespace

std::optional<QByteArray> readWholeFile(const QString& path, qint64 maxSize, QString* why) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return refused(why, file.errorString());
    return readOpened(file, maxSize, why);
}

std::optional<QByteArray> readRegularFile(const QByteArray& localPath, qint64 maxSize, QString* why) {
    // Opened without waiting, so that a pipe without a writer cannot hold the program; then looked at.
    const int fd = ::open(localPath.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return refused(why, qt_error_string(errno));
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        // Taken before close, which may change errno. It is used when fstat failed, which leaves
        // st_mode at its initial 0.
        const QString reason = qt_error_string(errno);
        ::close(fd);
        return refused(why, S_ISREG(status.st_mode) || status.st_mode == 0 ? reason : notRegular(status.st_mode));
    }
    QFile file;
    // Once this succeeds, the QFile owns the descriptor and closes it.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refused(why, file.errorString());
    }
    return readOpened(file, maxSize, why);
}

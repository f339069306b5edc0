/*
 * Names, places and writes the files a user saves.
 */
#include "ui/filesaving.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QSaveFile>

QString stampedFileName(const QString& pattern, const QDateTime& when) {
    return pattern.arg(when.toString(QStringLiteral("yyyy_MM_dd_HH_mm")));
}

QString proposedSavePath(const QString& fileName) {
    // The home folder itself when it has no Downloads folder: the dialog would otherwise open anywhere.
    QString folder = QDir::homePath() + QStringLiteral("/Downloads");
    // Also false when "Downloads" exists but is a plain file.
    if (!QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return folder + QLatin1Char('/') + fileName;
}

bool saveWholeFile(QWidget* parent, const QString& title, const QString& what, const QString& path,
                   const QByteArray& content) {
    QSaveFile file(path);
    // QSaveFile writes to a temporary file, and only commit() puts it in place of the old one. The
    // chain stops at the first failure, a short write included, and the file already at path then
    // stays as it was.
    const bool saved = file.open(QIODevice::WriteOnly) && file.write(content) == content.size() && file.commit();
    if (!saved)
        QMessageBox::warning(
            parent, title, QStringLiteral("ERROR: %1 could not be saved to %2: %3").arg(what, path, file.errorString()),
            QMessageBox::Ok);
    return saved;
}

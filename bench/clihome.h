#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryDir>

// A home folder for the kelvora-cli runs of a benchmark, so that their settings, journal and update locks are not
// the user's, with the firmware image they send.
struct CliHome {
    explicit CliHome(const QByteArray& imageBytes) {
        const QString runtime = folder.filePath(QStringLiteral("runtime"));
        // The update locks want a runtime folder that only its owner may enter.
        if (!folder.isValid() || !QDir().mkpath(runtime) ||
            !QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
            return;
        QFile file(folder.filePath(QStringLiteral("image.updt")));
        if (file.open(QIODevice::WriteOnly) && file.write(imageBytes) == imageBytes.size())
            image = file.fileName();
    }

    // The environment of this program with the home folder and the folders below it.
    QProcessEnvironment environment() const {
        QProcessEnvironment variables = QProcessEnvironment::systemEnvironment();
        variables.insert(QStringLiteral("HOME"), folder.path());
        variables.insert(QStringLiteral("XDG_CONFIG_HOME"), folder.filePath(QStringLiteral("config")));
        variables.insert(QStringLiteral("XDG_STATE_HOME"), folder.filePath(QStringLiteral("state")));
        variables.insert(QStringLiteral("XDG_RUNTIME_DIR"), folder.filePath(QStringLiteral("runtime")));
        return variables;
    }

    QTemporaryDir folder;
    QString image; // empty when the folder or the image could not be made
};

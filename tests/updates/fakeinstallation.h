#pragma once

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// <root>/maintenancetool with the program folder two levels below it. The tool answers "--checkupdates" with a
// script body, writes every start into runs(), and records an "--updater" start in the marker file.
class FakeInstallation {
public:
    FakeInstallation() { QDir(root.path()).mkpath(QStringLiteral("app/bin")); }

    QString programFolder() const { return root.filePath(QStringLiteral("app/bin")); }
    QString toolPath() const { return root.filePath(QStringLiteral("maintenancetool")); }
    QString marker() const { return root.filePath(QStringLiteral("updater-started")); }
    QString runs() const { return root.filePath(QStringLiteral("runs")); }

    void writeTool(const QByteArray& checkBody, bool executable = true) const {
        QFile tool(toolPath());
        QVERIFY(tool.open(QIODevice::WriteOnly));
        const QByteArray markerPath = marker().toUtf8();
        tool.write("#!/bin/sh\n"
                   "echo \"$@\" >> '" +
                   runs().toUtf8() +
                   "'\n"
                   "if [ \"$1\" = --updater ]; then echo \"$@\" > '" +
                   markerPath + ".tmp' && mv '" + markerPath + ".tmp' '" + markerPath +
                   "'; exit 0; fi\n"
                   "[ \"$1\" = --checkupdates ] || exit 9\n" +
                   checkBody + "\n");
        tool.close();
        QFileDevice::Permissions mode = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
        if (executable)
            mode |= QFileDevice::ExeOwner;
        QVERIFY(tool.setPermissions(mode));
    }

    QTemporaryDir root;
};

// What a fake tool wrote to path so far, without surrounding white space.
inline QByteArray fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

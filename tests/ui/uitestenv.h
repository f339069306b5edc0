#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

// Points HOME and the configuration folder into a temporary folder, so no test reads or writes the real ones.
inline void useTemporaryHome(const QTemporaryDir& home) {
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    QCoreApplication::setOrganizationName(QStringLiteral("MIRAvox"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvora"));
    QCOMPARE(QDir::homePath(), QDir(home.path()).absolutePath());
}

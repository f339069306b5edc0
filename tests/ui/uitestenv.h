#pragma once

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

// Points HOME, the configuration folder and the state folder (the journal's) into a temporary folder, so no test
// reads or writes the real ones.
inline void useTemporaryHome(const QTemporaryDir& home) {
    QVERIFY(home.isValid());
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.path() + QStringLiteral("/config")));
    qputenv("XDG_STATE_HOME", QFile::encodeName(home.path() + QStringLiteral("/state")));
    QCoreApplication::setOrganizationName(QStringLiteral("MIRAvox"));
    QCoreApplication::setApplicationName(QStringLiteral("Kelvora"));
    QCOMPARE(QDir::homePath(), QDir(home.path()).absolutePath());
}

// The child of root with that object name; a missing one ends the test run, since every later step needs it.
template <typename T> T* childNamed(const QObject* root, const char* name) {
    T* widget = root->findChild<T*>(QString::fromLatin1(name));
    if (!widget)
        qFatal("no child %s", name);
    return widget;
}

// A menu's or a menu entry's text as it reads: without the "&" before its mnemonic letter ("&&" stays an "&").
inline QString shownText(const QString& text) {
    static const QRegularExpression marker(QStringLiteral("&(.)"));
    return QString(text).replace(marker, QStringLiteral("\\1"));
}

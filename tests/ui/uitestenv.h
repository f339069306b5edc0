#pragma once

#include "ui/selectioncolumn.h"

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>
#include <QTableWidget>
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

// The check box of a device row, the checkable item of the list's selection column, used as a check box is.
class RowBox {
public:
    explicit RowBox(QTableWidgetItem* box)
        : item(box) {}
    const RowBox* operator->() const { return this; }
    bool isChecked() const { return selectioncolumn::isTicked(item); }
    void setChecked(bool ticked) const { selectioncolumn::setTicked(item, ticked); }
    bool isEnabled() const { return selectioncolumn::isTickable(item); }

private:
    QTableWidgetItem* item;
};

// The check box of the row that shows the device at deviceIndex; a missing one ends the test run.
inline RowBox rowBoxOf(const QTableWidget* table, int deviceIndex) {
    for (int row = 0; row < table->rowCount(); ++row) {
        QTableWidgetItem* box = table->item(row, 0);
        if (box && box->data(Qt::UserRole).toInt() == deviceIndex)
            return RowBox(box);
    }
    qFatal("no check box for device %d", deviceIndex);
}

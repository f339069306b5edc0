#pragma once

#include "updates/checkupdatesthread.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QObject>
#include <QPointer>
#include <QString>

class QWidget;

// Asks the installer's maintenance tool, two folders above the program, whether a newer version exists and, if
// the user agrees, starts its updater and ends the event loop. One object per check; it deletes itself after
// its last message box.
class Updates : public QObject {
    Q_OBJECT

public:
    explicit Updates(QWidget* parent, const QString& programFolder = QCoreApplication::applicationDirPath(),
                     UpdateCheckDurations durations = {});

    void checkForUpdates();
    const QString& maintenanceToolPath() const { return toolPath; }

    // Where the link of the updater failure message points.
    static QString repositoryUrl();

public slots:
    void onCheckResult(int error, QByteArray data);

private:
    void finish();

    QWidget* parentWidget;
    QString toolPath;
    UpdateCheckDurations durations;
    QPointer<CheckUpdatesThread> checkThread;
};

// The explanation of a process error kind shown after "Error calling maintenancetool ".
QString processErrorReason(int error);

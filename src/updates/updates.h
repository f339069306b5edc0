#pragma once

#include "updates/checkupdatesthread.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QMetaType>
#include <QObject>
#include <QPointer>
#include <QString>

#include <optional>

// How a check ended, for the window to show.
struct UpdateCheckResult {
    enum class Kind {
        Failed,           // the tool is missing, may not be run, or did not run well: an error message
        NoUpdates,        // an information message
        UpdatesAvailable, // the question whether to start the updater
        UpdaterStarted,   // the updater runs and the event loop ends: nothing to show
    };
    Kind kind = Kind::Failed;
    QString text;
    // Only the failed start of the updater carries markup (a link to the repository); other texts may hold a path
    // and are plain.
    bool richText = false;
};
Q_DECLARE_METATYPE(UpdateCheckResult)

// Asks the installer's maintenance tool, two folders above the program, whether a newer version exists and, if
// the user agrees, starts its updater and ends the event loop. The tool is run only when it can be trusted
// (updates/tooltrust.h). One object per check; it deletes itself once its result has been handled.
class Updates : public QObject {
    Q_OBJECT

public:
    explicit Updates(QObject* parent, const QString& programFolder = QCoreApplication::applicationDirPath(),
                     UpdateCheckDurations durations = {});

    // Starts the query on its thread, or reports a missing or untrusted tool at once.
    void checkForUpdates();
    // The user's yes to UpdatesAvailable: UpdaterStarted, or Failed with the reason.
    UpdateCheckResult startUpdater();

    const QString& maintenanceToolPath() const { return toolPath; }

    // Where the link of the updater failure message points.
    static QString repositoryUrl();

signals:
    // Once per check, on the thread that called checkForUpdates.
    void signalCheckFinished(UpdateCheckResult result);

public slots:
    void onCheckResult(int error, QByteArray data);

private:
    void finishWith(const UpdateCheckResult& result);
    // Why the tool may not be started now (missing, or not to be trusted); nullopt when it may.
    std::optional<UpdateCheckResult> refusal() const;

    QString toolPath;
    UpdateCheckDurations durations;
    QPointer<CheckUpdatesThread> checkThread;
};

// The explanation of a process error kind shown after "Error calling maintenancetool ".
QString processErrorReason(int error);

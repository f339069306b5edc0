/*
 * Decides whether the maintenance tool may be started, runs it once on a thread to ask for
 * updates, and turns what comes back into one result for the receivers. A check either ends at
 * once with a refusal or waits for the thread's signal; both ways lead through finishWith, which
 * emits the result and then schedules the object's deletion. Starting the updater is a separate
 * step that repeats the refusal test, and a receiver has to call it while the result is being
 * delivered, since the object goes soon afterwards.
 */
#include "updates/updates.h"

#include "updates/tooltrust.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {

UpdateCheckResult failure(const QString& text) {
    return {UpdateCheckResult::Kind::Failed, text, false};
}

} // namespace

QString processErrorReason(int error) {
    switch (error) {
    case QProcess::FailedToStart:
        return QStringLiteral("The process failed to start. Either the invoked program is missing, or you may have "
                              "insufficient permissions to invoke the program.");
    case QProcess::Crashed:
        return QStringLiteral("The process crashed some time after starting successfully.");
    case QProcess::Timedout:
        return QStringLiteral("Timeout.");
    case QProcess::ReadError:
        return QStringLiteral("An error occurred when attempting to read from the process. For example, the process "
                              "may not be running.");
    case QProcess::WriteError:
        return QStringLiteral("An error occurred when attempting to write to the process. For example, the process "
                              "may not be running, or it may have closed its input channel.");
    default:
        return QStringLiteral("Unknown error, code error ") + QString::number(error);
    }
}

QString Updates::repositoryUrl() {
    return QStringLiteral("https://download.qix-instruments.com/kelvora/repository");
}

// canonicalFilePath resolves links and "..", and gives an empty string when nothing exists there;
// refusal() reads that as a missing tool. It is resolved once, so the later steps use the same
// path.
Updates::Updates(QObject* parent, const QString& programFolder, UpdateCheckDurations limits)
    : QObject(parent)
    , toolPath(QFileInfo(QDir(programFolder).filePath(QStringLiteral("../../maintenancetool"))).canonicalFilePath())
    , durations(limits) {}

std::optional<UpdateCheckResult> Updates::refusal() const {
    if (toolPath.isEmpty())
        return failure(QStringLiteral("Cannot start maintancetool ") + toolPath +
                       QStringLiteral(", please reinstall the application with ONLINE or OFFLINE installer and if the "
                                      "issue persists contact the support."));
    // Asked at each start: the file may have changed while the user read the question.
    const QString problem = toolTrustProblem(toolPath);
    if (!problem.isEmpty())
        return failure(QStringLiteral("The maintenance tool %1 was not run: %2. It is run only when it and its "
                                      "folder belong to root or to you and no one else can write to them.")
                           .arg(toolPath, problem));
    return std::nullopt;
}

void Updates::checkForUpdates() {
    // A refusal is emitted before this call returns, so receivers have to be connected beforehand.
    if (const auto refused = refusal()) {
        finishWith(*refused);
        return;
    }
    checkThread = new CheckUpdatesThread(toolPath, {QStringLiteral("--checkupdates")}, this, durations);
    // run() emits on the new thread while this object lives on another, so the slot is queued and
    // runs on this object's own thread.
    connect(checkThread, &CheckUpdatesThread::signalResultReady, this, &Updates::onCheckResult);
    checkThread->start();
}

void Updates::onCheckResult(int error, QByteArray data) {
    // UnknownError is what run() hands over when the process ended with no error, so here it means
    // success.
    if (error != QProcess::UnknownError)
        finishWith(failure(QStringLiteral("Error calling maintenancetool ") + toolPath + QStringLiteral(". ") +
                           processErrorReason(error)));
    else if (!QString::fromUtf8(data).contains(QStringLiteral("<updates>")))
        finishWith({UpdateCheckResult::Kind::NoUpdates, QStringLiteral("No updates available."), false});
    else
        finishWith({UpdateCheckResult::Kind::UpdatesAvailable,
                    QStringLiteral("There are updates, would you like to upgrade (the application will be closed)?"),
                    false});
}

UpdateCheckResult Updates::startUpdater() {
    if (const auto refused = refusal())
        return *refused;
    // A fixed program with a fixed argument, started directly: no shell, no working directory.
    if (QProcess::startDetached(toolPath, {QStringLiteral("--updater")})) {
        // exit() only asks the event loop to end, so the caller still receives UpdaterStarted.
        QCoreApplication::exit(0);
        return {UpdateCheckResult::Kind::UpdaterStarted, {}, false};
    }
    // The texts around the link are escaped piece by piece, since escaping the whole would turn
    // the link into plain text.
    return {UpdateCheckResult::Kind::Failed,
            QStringLiteral("The maintancetool is installed properly but an error occurs, check if you have access "
                           "permission and if ")
                    .toHtmlEscaped() +
                QStringLiteral("<a href=\"%1\">QIX Instruments repository</a>").arg(repositoryUrl()) +
                QStringLiteral(" is reachable (i.e. firewall or proxy is blocking it) and try again later; if the "
                               "issue persists contact the support.")
                    .toHtmlEscaped(),
            true};
}

// The receivers show their boxes (and may start the updater) while the signal is delivered; the thread has
// emitted its only signal and is returning, and goes with this object.
void Updates::finishWith(const UpdateCheckResult& result) {
    // A receiver may delete this object during the emit; the guard is then null and no member may
    // be touched.
    const QPointer<Updates> self(this);
    emit signalCheckFinished(result);
    if (!self)
        return;
    // Null after a refusal, when no thread was made.
    if (checkThread)
        checkThread->wait();
    deleteLater();
}

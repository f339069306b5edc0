#include "updates/updates.h"

#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QProcess>

namespace {

const QString kTitle = QStringLiteral("Updates");

void showPlainBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, kTitle, text, QMessageBox::Ok, parent);
    // The text may hold a path: never let it be taken for markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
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

Updates::Updates(QWidget* parent, const QString& programFolder, UpdateCheckDurations limits)
    : QObject(parent)
    , parentWidget(parent)
    , toolPath(QFileInfo(QDir(programFolder).filePath(QStringLiteral("../../maintenancetool"))).canonicalFilePath())
    , durations(limits) {}

void Updates::checkForUpdates() {
    if (toolPath.isEmpty()) {
        showPlainBox(parentWidget, QMessageBox::Critical,
                     QStringLiteral("Cannot start maintancetool ") + toolPath +
                         QStringLiteral(", please reinstall the application with ONLINE or OFFLINE installer and if "
                                        "the issue persists contact the support."));
        finish();
        return;
    }
    checkThread = new CheckUpdatesThread(toolPath, {QStringLiteral("--checkupdates")}, this, durations);
    connect(checkThread, &CheckUpdatesThread::signalResultReady, this, &Updates::onCheckResult);
    checkThread->start();
}

void Updates::onCheckResult(int error, QByteArray data) {
    if (error != QProcess::UnknownError) {
        showPlainBox(parentWidget, QMessageBox::Critical,
                     QStringLiteral("Error calling maintenancetool ") + toolPath + QStringLiteral(". ") +
                         processErrorReason(error));
        finish();
        return;
    }
    if (!QString::fromUtf8(data).contains(QStringLiteral("<updates>"))) {
        showPlainBox(parentWidget, QMessageBox::Information, QStringLiteral("No updates available."));
        finish();
        return;
    }

    QMessageBox question(QMessageBox::Question, kTitle,
                         QStringLiteral("There are updates, would you like to upgrade (the application will be "
                                        "closed)?"),
                         QMessageBox::Yes | QMessageBox::No, parentWidget);
    question.setTextFormat(Qt::PlainText);
    question.setDefaultButton(QMessageBox::No);
    question.setEscapeButton(QMessageBox::No);
    if (question.exec() != QMessageBox::Yes) {
        finish();
        return;
    }

    // A fixed program with a fixed argument, started directly: no shell, no working directory.
    if (QProcess::startDetached(toolPath, {QStringLiteral("--updater")})) {
        finish();
        QCoreApplication::exit(0);
        return;
    }
    QMessageBox failure(QMessageBox::Critical, kTitle, QString(), QMessageBox::Ok, parentWidget);
    failure.setTextFormat(Qt::RichText);
    failure.setText(QStringLiteral("The maintancetool is installed properly but an error occurs, check if you have "
                                   "access permission and if ")
                        .toHtmlEscaped() +
                    QStringLiteral("<a href=\"%1\">QIX Instruments repository</a>").arg(repositoryUrl()) +
                    QStringLiteral(" is reachable (i.e. firewall or proxy is blocking it) and try again later; if "
                                   "the issue persists contact the support.")
                        .toHtmlEscaped());
    failure.exec();
    finish();
}

// The thread has emitted its only signal and is returning; release it together with this object.
void Updates::finish() {
    if (checkThread)
        checkThread->wait();
    deleteLater();
}

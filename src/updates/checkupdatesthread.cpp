#include "updates/checkupdatesthread.h"

#include <QDeadlineTimer>
#include <QProcess>

CheckUpdatesThread::CheckUpdatesThread(const QString& toolProgram, const QStringList& toolArguments, QObject* parent,
                                       UpdateCheckDurations limits)
    : QThread(parent)
    , program(toolProgram)
    , arguments(toolArguments)
    , durations(limits) {}

// The owner may go away while the tool still runs (the program is closing): stop waiting and end the tool.
CheckUpdatesThread::~CheckUpdatesThread() {
    requestInterruption();
    wait();
}

void CheckUpdatesThread::run() {
    int error = QProcess::UnknownError;
    QByteArray output;
    {
        QProcess process;
        process.start(program, arguments, QIODevice::ReadWrite);
        const QDeadlineTimer deadline(durations.checkLimitMs);
        // Short waits instead of one long one so that an interruption request is seen; each short wait that
        // times out marks the process as timed out, so the kind is decided from its state afterwards.
        while (process.state() != QProcess::NotRunning && !deadline.hasExpired() && !isInterruptionRequested())
            process.waitForFinished(static_cast<int>(qMin<qint64>(durations.pollMs, deadline.remainingTime())));

        if (process.state() != QProcess::NotRunning) {
            error = QProcess::Timedout;
            output = process.readAllStandardOutput();
            process.kill();
            process.waitForFinished(durations.pollMs * 10);
        } else {
            error = process.error() == QProcess::Timedout ? QProcess::UnknownError : process.error();
            output = process.readAllStandardOutput();
        }
    }
    emit signalResultReady(error, output);
}

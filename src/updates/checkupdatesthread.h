#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QThread>

struct UpdateCheckDurations {
    // How long the maintenance tool may take to answer "--checkupdates".
    int checkLimitMs = 30000;
    // How often a waiting check looks for an interruption request.
    int pollMs = 100;
};

// Runs the maintenance tool once and hands back the process error kind and its whole standard output.
class CheckUpdatesThread : public QThread {
    Q_OBJECT

public:
    CheckUpdatesThread(const QString& program, const QStringList& arguments, QObject* parent = nullptr,
                       UpdateCheckDurations durations = {});
    ~CheckUpdatesThread() override;

signals:
    // error: 0 failed to start, 1 crashed, 2 timed out, 3 read error, 4 write error, 5 none of these.
    void signalResultReady(int error, QByteArray data);

protected:
    void run() override;

private:
    const QString program;
    const QStringList arguments;
    const UpdateCheckDurations durations;
};

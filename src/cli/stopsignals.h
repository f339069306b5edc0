#pragma once

#include <QObject>

#include <csignal>

class QSocketNotifier;

// Catches SIGINT and SIGTERM while it lives (unless the program was started with them ignored), so that a running
// update can end as failed instead of the process ending in the middle of it. The handler only writes the signal's
// number into a pipe, which the event loop reads; it also gives both signals back their default action, so a second one
// ends the program at once.
class StopSignals : public QObject {
    Q_OBJECT

public:
    StopSignals();
    // The previous actions again.
    ~StopSignals() override;

    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal caught, 0 when none was; also before the event loop has read it.
    static int caughtSignal();

signals:
    void caught(int signalNumber);

private:
    void readPipe();

    int m_pipe[2] = {-1, -1};
    QSocketNotifier* m_notifier = nullptr;
    struct sigaction m_previous[2]{};
};

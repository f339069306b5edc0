#pragma once

#include <QList>
#include <QString>
#include <QTextStream>

// The progress of a firmware update on standard error: a bar redrawn in place on a terminal, plain percentages, one
// a line every ten points, anywhere else.
class ProgressPrinter {
public:
    ProgressPrinter(QTextStream& stream, bool terminal);

    void start(const QString& label);
    void show(int percent);
    // Around a line written to the same terminal: the bar makes way for it and comes back after it.
    void hide();
    void redraw();
    // Ends the bar's line.
    void finish();

private:
    QString bar() const;

    QTextStream& m_stream;
    bool m_terminal;
    QString m_label;
    int m_percent = -1;
    bool m_shown = false;
};

// The progress of several updates at once. On a terminal one line for the whole batch, redrawn in place: its share
// done, never going back (a device counts at its highest percentage, and whole once it has ended), and how many
// devices are done, running and failed. Anywhere else each device's percentages as ProgressPrinter writes them, its
// label first.
class BatchProgress {
public:
    BatchProgress(QTextStream& stream, bool terminal, const QStringList& labels);

    void start(int device);
    void show(int device, int percent);
    void finished(int device, bool failed);
    void hide();
    void redraw();
    void finish();

private:
    struct Device {
        QString label;
        int percent = -1; // -1: not started
        bool running = false;
        bool ended = false;
        bool failed = false;
    };
    QString line() const;

    QTextStream& m_stream;
    bool m_terminal;
    QList<Device> m_devices;
    QString m_shownLine;
    bool m_shown = false;
};

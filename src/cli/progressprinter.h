#pragma once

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

#pragma once

#include <QSyntaxHighlighter>

class QPlainTextEdit;

// How a line of the update log reads: failure lines ("ERROR: ", "CRITICAL: " and the lines that end a failed
// update without such a beginning, like "No response from device") and warning lines ("WARNING: ") stand out.
enum class LogLineKind { Plain, Warning, Failure };
LogLineKind logLineKind(const QString& line);

// Colours the failure and warning lines of a log from the log's palette, again whenever the palette changes, so
// that they read in light and dark themes alike. The text itself, and so the saved log, stays plain.
class UpdateLogHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

public:
    explicit UpdateLogHighlighter(QPlainTextEdit* log);

protected:
    void highlightBlock(const QString& text) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPlainTextEdit* m_log;
};

// Keeps a log at its end as lines come and as the log changes size, unless the user scrolled away from the end;
// scrolled back to it, the log follows again.
class LogFollower : public QObject {
    Q_OBJECT

public:
    explicit LogFollower(QPlainTextEdit* log);

private:
    bool m_following = true;
};

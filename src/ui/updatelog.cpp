/*
 * Classifies log lines by their text, colours them and keeps the view at the end. The highlighter
 * works on the log's document and watches the widget for palette changes, while the follower
 * listens only to the vertical scroll bar.
 */
#include "ui/updatelog.h"

#include "firmware/failureadvice.h"
#include "ui/theme.h"

#include <QEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

LogLineKind logLineKind(const QString& line) {
    const QString text = line.trimmed();
    // Tested first, so a warning stays a warning even if failure advice exists for its text.
    if (text.startsWith(QLatin1String("WARNING: ")))
        return LogLineKind::Warning;
    if (text.startsWith(QLatin1String("ERROR: ")) || text.startsWith(QLatin1String("CRITICAL: ")) ||
        firmware::failureAdvice(text))
        return LogLineKind::Failure;
    return LogLineKind::Plain;
}

// The document drives the highlighting, but palette changes reach only the widget, hence the event
// filter.
UpdateLogHighlighter::UpdateLogHighlighter(QPlainTextEdit* log)
    : QSyntaxHighlighter(log->document())
    , m_log(log) {
    log->installEventFilter(this);
}

void UpdateLogHighlighter::highlightBlock(const QString& text) {
    const LogLineKind kind = logLineKind(text);
    if (kind == LogLineKind::Plain)
        return;
    QTextCharFormat format;
    const QPalette& palette = m_log->palette();
    format.setForeground(kind == LogLineKind::Failure ? failureTextColour(palette) : warningTextColour(palette));
    format.setFontWeight(QFont::Bold);
    setFormat(0, int(text.size()), format);
}

bool UpdateLogHighlighter::eventFilter(QObject* watched, QEvent* event) {
    // The colours are fixed in each line's format when it is highlighted, so a new palette needs a
    // full pass.
    if (watched == m_log && event->type() == QEvent::PaletteChange)
        rehighlight();
    return QSyntaxHighlighter::eventFilter(watched, event);
}

LogFollower::LogFollower(QPlainTextEdit* log)
    : QObject(log) {
    QScrollBar* bar = log->verticalScrollBar();
    // With the maximum at 100, moving to 80 stops following and returning to 100 resumes it. A
    // range growing to 120 does not change the value, so the flag still tells whether the log was
    // at its end.
    connect(bar, &QScrollBar::valueChanged, this, [this, bar](int value) { m_following = value == bar->maximum(); });
    // A range that grows leaves the value where it was: new lines, or a log made smaller by the page around it.
    connect(bar, &QScrollBar::rangeChanged, this, [this, bar](int, int maximum) {
        if (m_following)
            bar->setValue(maximum);
    });
}

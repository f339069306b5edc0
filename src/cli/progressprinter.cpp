/*
 * Turns percentages into either a bar rewritten on one terminal line or plain text lines. Both
 * classes clamp the value to 0..100, store it and then branch on the terminal flag given at
 * construction. A flag for the line now on screen lets hide() erase it, redraw() bring it back and
 * finish() end it with a line break. Other output to the same terminal belongs between hide() and
 * redraw(), or it lands on the bar's line.
 */
#include "cli/progressprinter.h"

#include <algorithm>

namespace {

constexpr int kBarWidth = 30;
constexpr int kPlainStep = 10;
// Back to the first column, then erase to the end of the line, so a shorter text leaves no tail of
// a longer one.
constexpr char kClearLine[] = "\r\033[K";

} // namespace

ProgressPrinter::ProgressPrinter(QTextStream& stream, bool terminal)
    : m_stream(stream)
    , m_terminal(terminal) {}

// finish() first ends a bar still on screen, so the new label gets its own line. The -1 then
// differs from 0, which makes show(0) write instead of returning early.
void ProgressPrinter::start(const QString& label) {
    finish();
    m_label = label;
    m_percent = -1;
    show(0);
}

QString ProgressPrinter::bar() const {
    // Integer division rounds down: 50 gives 15 cells and 99 gives 29, so the bar is full at 100
    // alone. redraw() keeps a negative percentage away from here.
    const int filled = m_percent * kBarWidth / 100;
    return QStringLiteral("%1 [%2%3] %4%")
        .arg(m_label, QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char('.')))
        .arg(m_percent, 3);
}

void ProgressPrinter::show(int percent) {
    percent = std::clamp(percent, 0, 100);
    if (percent == m_percent)
        return;
    const int before = m_percent;
    m_percent = percent;
    if (m_terminal) {
        redraw();
        return;
    }
    if (before < 0 || percent / kPlainStep != before / kPlainStep)
        m_stream << m_label << ": " << percent << '%' << Qt::endl;
}

void ProgressPrinter::hide() {
    if (m_terminal && m_shown) {
        m_stream << kClearLine << Qt::flush;
        m_shown = false;
    }
}

// After finish() the percentage is -1, so a late call draws nothing.
void ProgressPrinter::redraw() {
    if (!m_terminal || m_percent < 0)
        return;
    m_stream << kClearLine << bar() << Qt::flush;
    m_shown = true;
}

void ProgressPrinter::finish() {
    if (m_terminal && m_shown)
        m_stream << Qt::endl;
    m_shown = false;
    m_percent = -1;
}

BatchProgress::BatchProgress(QTextStream& stream, bool terminal, const QStringList& labels)
    : m_stream(stream)
    , m_terminal(terminal) {
    for (const QString& label : labels)
        m_devices.append(Device{label});
}

void BatchProgress::start(int device) {
    if (device < 0 || device >= m_devices.size())
        return;
    m_devices[device].running = true;
    // For a device that already has a percentage this 0 changes nothing; its count as running
    // shows with the next redraw.
    show(device, 0);
}

void BatchProgress::show(int device, int percent) {
    if (device < 0 || device >= m_devices.size())
        return;
    Device& shown = m_devices[device];
    percent = std::clamp(percent, 0, 100);
    const int before = shown.percent;
    // A device's bar may start again (the version check, then the upload): the batch's share never goes back.
    if (percent <= before)
        return;
    shown.percent = percent;
    if (m_terminal) {
        redraw();
        return;
    }
    if (before < 0 || percent / kPlainStep != before / kPlainStep)
        m_stream << shown.label << ": " << percent << '%' << Qt::endl;
}

// Off the terminal this writes nothing, as redraw() returns at once.
void BatchProgress::finished(int device, bool failed) {
    if (device < 0 || device >= m_devices.size())
        return;
    Device& ended = m_devices[device];
    ended.running = false;
    ended.ended = true;
    ended.failed = failed;
    redraw();
}

QString BatchProgress::line() const {
    int share = 0;
    int done = 0;
    int running = 0;
    int failed = 0;
    for (const Device& device : m_devices) {
        // An ended device counts as 100 even if it failed, and the -1 of one not started counts as
        // 0. With one ended, one at 50 and one waiting, 150 / 3 gives 50 percent and 15 cells.
        share += device.ended ? 100 : std::max(device.percent, 0);
        done += device.ended && !device.failed ? 1 : 0;
        running += device.running ? 1 : 0;
        failed += device.failed ? 1 : 0;
    }
    const int total = int(m_devices.size());
    const int percent = total > 0 ? share / total : 0;
    const int filled = percent * kBarWidth / 100;
    QString text = QStringLiteral("[%1%2] %3%  %4 of %5 done, %6 running")
                       .arg(QString(filled, QLatin1Char('#')), QString(kBarWidth - filled, QLatin1Char('.')))
                       .arg(percent, 3)
                       .arg(done)
                       .arg(total)
                       .arg(running);
    if (failed > 0)
        text += QStringLiteral(", %1 failed").arg(failed);
    return text;
}

void BatchProgress::hide() {
    if (m_terminal && m_shown) {
        m_stream << kClearLine << Qt::flush;
        m_shown = false;
    }
}

void BatchProgress::redraw() {
    if (!m_terminal)
        return;
    const QString text = line();
    // With many devices one more point often leaves the rounded share and the counts as they were;
    // skipping the same text saves a rewrite. After hide() the flag is false, so the same text is
    // drawn again.
    if (m_shown && text == m_shownLine)
        return;
    m_shownLine = text;
    m_stream << kClearLine << text << Qt::flush;
    m_shown = true;
}

void BatchProgress::finish() {
    if (m_terminal && m_shown)
        m_stream << Qt::endl;
    m_shown = false;
}

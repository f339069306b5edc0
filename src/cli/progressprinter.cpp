#include "cli/progressprinter.h"

#include <algorithm>

namespace {

constexpr int kBarWidth = 30;
constexpr int kPlainStep = 10;
constexpr char kClearLine[] = "\r\033[K";

} // namespace

ProgressPrinter::ProgressPrinter(QTextStream& stream, bool terminal)
    : m_stream(stream)
    , m_terminal(terminal) {}

void ProgressPrinter::start(const QString& label) {
    finish();
    m_label = label;
    m_percent = -1;
    show(0);
}

QString ProgressPrinter::bar() const {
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

#include "firmware/installprogress.h"

#include <QRegularExpression>

namespace {

const QRegularExpression& progressLine() {
    static const QRegularExpression line(QStringLiteral("\\$\\:([^\\n]+)\\n"));
    return line;
}

} // namespace

InstallReading readInstallText(const QString& received) {
    InstallReading reading;
    reading.verdict = received.contains(QLatin1Char('#'));
    reading.accepted = received.contains(QStringLiteral("#ACK"));
    // Each line on its own: two lines that arrive in one read would otherwise run together into one number
    // ("$:55\n$:60\n" as 5560) and send the bar past 100.
    QRegularExpressionMatchIterator lines = progressLine().globalMatch(received);
    while (lines.hasNext()) {
        bool ok = false;
        const int value = lines.next().captured(1).trimmed().toInt(&ok);
        if (ok && value >= 0 && value <= 100 && (!reading.percent || value > *reading.percent))
            reading.percent = value;
    }
    reading.logText = received;
    reading.logText.remove(progressLine());
    return reading;
}

QString refusalReason(const QString& verdict) {
    return QString(verdict).remove(QStringLiteral("#NAK:"));
}

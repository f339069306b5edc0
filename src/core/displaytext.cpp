/*
 * Puts a question mark in place of each character that could disturb or disguise shown text. The
 * replacement is one for one on a copy, so length and positions stay the same.
 */
#include "core/displaytext.h"

bool isHiddenControl(QChar c) {
    const char16_t u = c.unicode();
    return c.category() == QChar::Other_Control || u == 0x061C || u == 0x200E || u == 0x200F ||
           (u >= 0x202A && u <= 0x202E) || (u >= 0x2066 && u <= 0x2069) || u == 0x2028 || u == 0x2029;
}

QString displayText(const QString& text) {
    QString shown = text;
    for (QChar& c : shown) {
        if (isHiddenControl(c))
            c = QLatin1Char('?');
    }
    return shown;
}

QString displayLogText(const QString& text) {
    QString shown = text;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown.at(i);
        if (!isHiddenControl(c) || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            continue;
        // In "10%\r20%\r\n" the first carriage return becomes "?" and the second stays.
        const bool lineEnd = c == QLatin1Char('\r') && (i + 1 == shown.size() || shown.at(i + 1) == QLatin1Char('\n'));
        if (!lineEnd)
            shown[i] = QLatin1Char('?');
    }
    return shown;
}

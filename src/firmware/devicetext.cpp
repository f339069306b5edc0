/*
 * Replaces control characters in a copy one for one, so the text keeps its length.
 */
#include "firmware/devicetext.h"

namespace firmware {

QString shownDeviceText(const QString& text) {
    QString shown = text;
    for (qsizetype i = 0; i < shown.size(); ++i) {
        const QChar c = shown.at(i);
        if (c.category() != QChar::Other_Control || c == QLatin1Char('\n') || c == QLatin1Char('\t'))
            continue;
        // A lone CR could overwrite the line shown: "ab\rcd" becomes "ab?cd", "ab\r\n" stays.
        const bool lineEnd = c == QLatin1Char('\r') && (i + 1 == shown.size() || shown.at(i + 1) == QLatin1Char('\n'));
        if (!lineEnd)
            shown[i] = QLatin1Char('?');
    }
    return shown;
}

} // namespace firmware

/*
 * Finds the raw bytes behind a decoded command-line argument and turns raw bytes into text for
 * messages, so that a name which is not UTF-8 can still be opened and shown.
 */
#include "cli/argumentbytes.h"

#include "core/displaytext.h"

#include <QFile>
#include <QList>
#include <QUtf8StringView>

namespace {

// Gives the length the lead byte announces, or 0 for a byte that cannot lead, such as a
// continuation byte: 0xC3 & 0xE0 is 0xC0, so 2.
int sequenceLength(uchar lead) {
    if (lead < 0x80)
        return 1;
    if ((lead & 0xE0) == 0xC0)
        return 2;
    if ((lead & 0xF0) == 0xE0)
        return 3;
    if ((lead & 0xF8) == 0xF0)
        return 4;
    return 0;
}

} // namespace

QByteArray argumentBytes(const QString& argument) {
    QFile commandLine(QStringLiteral("/proc/self/cmdline"));
    if (commandLine.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> arguments = commandLine.readAll().split('\0');
        // Index 0 is the program's own name.
        for (qsizetype i = 1; i < arguments.size(); ++i) {
            QByteArray raw = arguments.at(i);
            // The option name is cut off only when the whole argument does not match.
            if (raw.startsWith("--") && raw.contains('=') && QString::fromLocal8Bit(raw) != argument)
                raw = raw.mid(raw.indexOf('=') + 1);
            if (QString::fromLocal8Bit(raw) == argument)
                return raw;
        }
    }
    return QFile::encodeName(argument);
}

QString shownName(const QByteArray& bytes) {
    QString text;
    qsizetype at = 0;
    while (at < bytes.size()) {
        const int length = sequenceLength(uchar(bytes.at(at)));
        const QByteArray sequence = bytes.mid(at, length);
        // The size test catches a sequence cut off by the end of the name.
        if (length > 0 && sequence.size() == length && QUtf8StringView(sequence).isValidUtf8()) {
            text += QString::fromUtf8(sequence);
            at += length;
        } else {
            text += QStringLiteral("\\x") +
                    QString::number(uchar(bytes.at(at)), 16).rightJustified(2, QLatin1Char('0')).toUpper();
            // Only one byte is skipped, so a valid character right after a bad byte is kept.
            ++at;
        }
    }
    return displayText(text);
}

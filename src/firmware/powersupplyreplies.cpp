/*
 * Turns the text of power-supply replies into values, with nullopt for text that does not read, so
 * a caller can tell a missing reading from a zero.
 */
#include "firmware/powersupplyreplies.h"

#include <QStringList>

#include <cmath>

std::optional<quint32> moduleStatus(const QString& reply) {
    QString text = reply;
    // "#MST:0A000001\r\n" leaves "0A000001", read in base 16 as 0x0A000001; an empty rest does not
    // convert and gives nullopt.
    text.remove(QStringLiteral("#MST:")).remove(QStringLiteral("\r\n"));
    bool ok = false;
    const quint32 status = text.toUInt(&ok, 16);
    return ok ? std::optional<quint32>(status) : std::nullopt;
}

std::optional<QString> replyField(const QString& reply, int index) {
    // In "#MRG:83:35.5" field 2 is "35.5".
    const QStringList fields = reply.split(QLatin1Char(':'));
    if (index < 0 || index >= fields.size())
        return std::nullopt;
    return QString(fields.at(index)).remove(QStringLiteral("\r\n"));
}

std::optional<float> dcLinkVolts(const std::optional<QString>& field) {
    if (!field)
        return std::nullopt;
    bool ok = false;
    const float volts = field->toFloat(&ok);
    // "nan" reads, but compares false both ways and would let the update go on unchecked.
    return ok && std::isfinite(volts) ? std::optional<float>(volts) : std::nullopt;
}

QString voltsText(float volts) {
    return QString::number(volts, 'g', 6);
}

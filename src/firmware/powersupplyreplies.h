#pragma once

#include <QString>

#include <optional>

// Readings of the power supply's command-channel replies ("#MST:...", "MRP", "MRG:83").

// The module status word of a "MST" reply; nullopt when it does not read (which counts as off).
std::optional<quint32> moduleStatus(const QString& reply);
inline bool outputIsOn(const std::optional<quint32>& status) {
    return status && (*status & 1u);
}

// Colon-separated field `index` of a reply without its line ends; nullopt when the reply has no such field.
std::optional<QString> replyField(const QString& reply, int index);

// A DC-link value in volts; nullopt when the field is missing, does not read or is not a finite number.
std::optional<float> dcLinkVolts(const std::optional<QString>& field);

// General notation, at most 6 significant digits, no trailing zeros: 35.5, 30.
QString voltsText(float volts);

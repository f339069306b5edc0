#pragma once

#include <QString>

#include <optional>

// What a power supply wrote on its upload channel during one wait of the installation phase.
struct InstallReading {
    bool verdict = false;       // the text holds "#": the installation is over
    bool accepted = false;      // the verdict holds "#ACK"
    std::optional<int> percent; // the highest percentage 0-100 of its "$:" progress lines
    QString logText;            // the text without its progress lines
};

InstallReading readInstallText(const QString& received);

// The reason of a refusal: the verdict with every "#NAK:" removed, line end included.
QString refusalReason(const QString& verdict);

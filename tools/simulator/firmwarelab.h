#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

namespace labsim {

struct LabDevice;

enum class UpdateProcedure { PowerSupply, Flash };

// How a device takes a firmware update: the lab entry's "update" object, with the fault switches.
struct FirmwareBehaviour {
    UpdateProcedure procedure = UpdateProcedure::PowerSupply; // by default from the code: beamline and 1600 flash
    QString versionReply; // answer to "VER"/"MVER" without its line end; empty: description and firmware
    QString versionAfter; // firmware reported after a successful update; empty: unchanged

    // Power supplies: the command channel.
    QString status = QStringLiteral("0");      // "#MST:" word, hexadecimal; bit 0 is the output
    QString dcLink = QStringLiteral("0");      // "MRP" field 1, volts
    QString dcLinkLimit = QStringLiteral("0"); // "MRG:83" field 2, volts
    QString rebootReply = QStringLiteral("#AK");
    bool versionFlood = false;   // answers "VER"/"MVER" with bytes that never end and hold no CR
    int replyBytesPerSecond = 0; // every answer dripped at this rate; 0: at once
    // Power supplies: the upload channel.
    int quietMs = 150; // the upload is over once the host has sent nothing for this long
    QList<int> installSteps{20, 40, 60, 80, 100};
    int installStepMs = 10;
    bool installSilent = false;      // reports nothing and gives no verdict
    std::optional<QString> nak;      // refuses with "#NAK:" and this reason
    qint64 dropUploadAfter = -1;     // closes the upload connection after this many bytes
    qint64 uploadBytesPerSecond = 0; // 0: as fast as the link

    // Flash devices: no answer from this line of the write phase on (1 is the first line after "EPCSWR").
    int silentAtLine = 0;

    // After a successful update the device answers no discovery request (as the fault "noAnswer").
    bool noAnswerAfter = false;
};

// Reads a device's "update" entry; nullopt with the reason in `error` when it is unusable.
std::optional<FirmwareBehaviour> parseFirmwareBehaviour(const QJsonValue& value, const LabDevice& device,
                                                        QString* error);

} // namespace labsim

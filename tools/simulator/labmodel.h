#pragma once

#include "simulator/firmwarelab.h"

#include <QByteArray>
#include <QHostAddress>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace labsim {

enum class ReplyForm { Binary, Json };
enum class Malformed { None, Prefix, Truncated };
enum class TcpBehaviour { Answer, Refused, Silent };

// A device that answers every discovery request with a flood of replies on top of its own (hostiletraffic.h).
struct ReplyFlood {
    int count = 0;
    int perSecond = 0; // 0: as fast as the machine sends
    bool distinctMacs = true;
    bool valid = true;
};

// What a device does wrong on purpose.
struct Faults {
    bool noAnswer = false;
    bool answerTwice = false;
    // "answerTwice" given as an object: the second copy is a well-formed answer with these fields changed.
    bool secondCopyChanged = false;
    QJsonObject secondCopyChanges;
    int delayMs = 0;    // every UDP answer comes this late
    int tcpDelayMs = 0; // every answer of the bridge tunnel comes this late
    Malformed malformed = Malformed::None;
    TcpBehaviour tcp = TcpBehaviour::Answer;
    // The answer line to "MVER" instead of the instrument's own (without the final CR).
    std::optional<QString> identification;
    std::optional<ReplyFlood> flood;
    int claimMacs = 0; // bridges: answers the bridge query for this many MACs
    int trickleMs = 0; // bridges: trickles its answer, one byte every trickleMs
    // Takes no configuration message meant for it: the device of a plan row that is sent but never applied.
    bool ignoreConfiguration = false;
};

// One simulated instrument, or one serial bridge with the instrument behind it.
struct LabDevice {
    QString name;
    QString code; // four hexadecimal digits, upper case
    QString mac;  // six upper-case pairs joined by ':'
    QHostAddress ip;
    QHostAddress netmask;
    QHostAddress gateway;
    bool dhcp = false;
    QString serial;
    QString firmware;
    QString moduleId;
    QString brand;
    QString group;       // JSON replies only; the catalog's group when the lab gives none
    QString description; // JSON replies only; the catalog's description when the lab gives none
    QJsonObject extra;   // JSON replies only: further properties, any JSON type
    ReplyForm reply = ReplyForm::Binary;
    bool behindBridge = false;
    Faults faults;
    std::optional<FirmwareBehaviour> update; // takes firmware updates (firmwarelab.h)
    QJsonObject bridge; // serial bridges given one: setup menu, pins and DSPs (serialbridgemodel.h)
    QJsonObject source; // the lab entry as written, for the second copy of an answer

    QString label() const;
};

struct Lab {
    QList<LabDevice> devices;
    QList<QHostAddress> addresses() const; // every distinct device address, in lab order
};

// Reads one device entry; nullopt with the reason in `error` when an entry is unusable.
std::optional<LabDevice> parseLabDevice(const QJsonObject& entry, QString* error);
// The device as the second copy of its answer shows it: itself, or the well-formed changed copy.
LabDevice secondCopy(const LabDevice& device);

// A lab file is a JSON array of device entries, or an object whose "devices" member is that array.
std::optional<Lab> parseLab(const QByteArray& json, QString* error);
std::optional<Lab> loadLab(const QString& path, QString* error);

} // namespace labsim

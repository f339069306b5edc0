#pragma once

#include <QByteArray>
#include <QList>

#include <optional>

// The bridge's configurable pins on TCP 30704: 9-byte commands (code, mask, value, both 32-bit little-endian)
// answered with 5 bytes (code, resulting value). Pins 0-2 put one DSP into programming mode.
namespace gpio {

inline constexpr quint16 kPinsPort = 30704;

inline constexpr quint8 kSetDirections = 0x19;
inline constexpr quint8 kSetActiveLevels = 0x1A;
inline constexpr quint8 kSetStates = 0x1B;
inline constexpr quint32 kProgrammingPins = 0x7;

// Targets: 0 both DSPs in normal operation, 1 the Communication DSP, 2 the Control DSP in programming mode.
inline constexpr int kNormalOperation = 0;
inline constexpr int kCommunicationDsp = 1;
inline constexpr int kControlDsp = 2;

struct Step {
    QByteArray command;
    QByteArray answer;
    bool operator==(const Step& other) const { return command == other.command && answer == other.answer; }
};

QByteArray command(quint8 code, quint32 mask, quint32 value);
QByteArray answer(quint8 code, quint32 value);

// The same for every target: outputs, active high, all reset.
const QList<Step>& fixedSteps();
// The states of pins 2-1-0 for a target: 1-1-1, 1-0-1 or 1-1-0; nullopt for any other target.
std::optional<Step> targetStep(int target);
// What a sequence sends as its last step before any target was chosen: nine zero bytes, five expected.
Step unsetTargetStep();

} // namespace gpio
